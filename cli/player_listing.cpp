#include "cli/player_listing.h"

#include <cstring>

#include "entry/process_state.h"
#include "ui/console/console_ui.h"
#include "ui/resource_ids.h"

namespace mpman::cli {

namespace {
constexpr int kContentsMode = 1;
}

ContentsListing ListingOf(const console::ContentsSession& dialog) {
  ContentsListing listing;
  listing.avail = dialog.Figure(ids::kAvailFigure);
  listing.used = dialog.Figure(ids::kUsedFigure);
  listing.remain = dialog.Figure(ids::kRemainFigure);
  listing.rows = dialog.rows();
  // The dialog shows the snapshot it has just taken, with the live record's block size.
  if (currentDevice != nullptr) listing.room = RoomOf(*currentDevice);
  for (int i = 0; i < directorySnapshot.entryCount && i < kMaxEntries; ++i) {
    const DirEntry& entry = directorySnapshot.entries[i];
    listing.entries.push_back({i + 1, std::string(entry.name, strnlen(entry.name, kNameBytes)),
                               entry.size, entry.isMp3 != 0, entry.blockCount});
  }
  return listing;
}

bool ReadPlayer(Session& session, ContentsListing* listing) {
  bool listed = false;
  session.ui().SetContentsScript([&](console::ContentsSession& dialog) {
    *listing = ListingOf(dialog);
    listed = true;
    dialog.Command(ids::kOk);
  });
  int status = session.ExitStatus(session.Feed(kContentsMode, nullptr));
  session.ui().SetContentsScript({});
  return status == kExitOk && listed;
}

}  // namespace mpman::cli
