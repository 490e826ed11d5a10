#include "ui/contents_dialog.h"

#include <cstdint>
#include <cstring>

#include "base/text_buffer.h"
#include "player/mode_access.h"
#include "transfer/download_name.h"
#include "ui/messages.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"
#include "ui/window_sink.h"

namespace mpman {
namespace {

constexpr int kMaxRows = kMaxEntries;
constexpr int kTabStops[] = {0, 20, 30};  // dialog units
constexpr int kHorizontalExtent = 1000;   // pixels, so long rows can be scrolled sideways
constexpr std::int32_t kMegabyte = 1048576;

// The selected rows, ascending; positions that name no entry of the snapshot end the list,
// so that a confused list box cannot make the commands read beyond the directory.
int SelectedRows(UiPlatform& ui, WindowRef dialog, int (&rows)[kMaxRows]) {
  for (int& row : rows) row = 0;
  int count = ui.ListGetSelItems(dialog, ids::kFileList, rows, kMaxRows);
  if (count < 0) count = 0;
  if (count > kMaxRows) count = kMaxRows;
  return count;
}

bool NamesEntry(const DeviceDirectory& snapshot, int position) {
  return position >= 0 && position < snapshot.entryCount && position < kMaxEntries;
}

}  // namespace

void ContentsDialog::ShowFigures(WindowRef dialog) {
  const std::int32_t blockSize = player::ModeAccess::Record(player_).GetBlockSize();
  const struct {
    int id;
    std::int32_t blocks;
  } figures[] = {{ids::kAvailFigure, snapshot_.totalBlocks},
                 {ids::kUsedFigure, snapshot_.usedBlocks},
                 {ids::kRemainFigure, snapshot_.freeBlocks}};
  char text[kTextBufferSize];
  for (const auto& figure : figures) {
    // Signed 32-bit product and truncating quotient, shown unsigned.
    std::int32_t megabytes = figure.blocks * blockSize / kMegabyte;
    msg::FormatText(text, "%u MB", static_cast<unsigned>(megabytes));
    ui_.SetControlText(dialog, figure.id, text);
  }
}

void ContentsDialog::OnInitDialog(WindowRef dialog) {
  TakeSnapshot();
  ShowFigures(dialog);
  ui_.ListReset(dialog, ids::kFileList);
  ui_.ListSetTabStops(dialog, ids::kFileList, kTabStops, 3);
  ui_.ListSetHorizontalExtent(dialog, ids::kFileList, kHorizontalExtent);
  ShowRows(dialog);
}

void ContentsDialog::ShowRows(WindowRef dialog) {
  char text[kTextBufferSize];
  for (int i = 0; i < snapshot_.entryCount && i < kMaxRows; ++i) {
    const DirEntry& entry = snapshot_.entries[i];
    msg::FormatText(text, "%02u\t%-8ld Byt. %s", static_cast<unsigned>(i + 1),
                    static_cast<long>(entry.size), entry.name);
    ui_.ListAddString(dialog, ids::kFileList, text);
  }
}

void ContentsDialog::OnCommand(WindowRef dialog, int id) {
  switch (id) {
    case ids::kOk:
    case ids::kCancel:
      ui_.EndDialog(dialog, 0);
      break;
    case ids::kDelete:
      Delete(dialog);
      break;
    case ids::kDownload:
      Download(dialog);
      break;
    default:
      break;
  }
}

void ContentsDialog::Delete(WindowRef dialog) {
  char text[kTextBufferSize];
  int rows[kMaxRows];
  const int count = SelectedRows(ui_, dialog, rows);
  for (int k = 0; k < count; ++k) {
    // Each of the k deletions before this one removed a row and an entry above it, so r is
    // the row's current position and its entry's alike.
    const int r = rows[k] - k;
    if (!NamesEntry(snapshot_, r)) break;
    // By position: two files of one name are common, and the row says which one is meant.
    const player::Result deleted = player::ModeAccess::DeleteInMemory(player_, r);
    if (!deleted) {
      // The deletions made so far stay in the record only; the player is not written.
      msg::FormatText(text, msg::kDeleteFailedFormat, deleted.message.c_str());
      ShowError(ui_, dialog, text);
      return;
    }
    ui_.ListDeleteString(dialog, ids::kFileList, r);
    TakeSnapshot();
    ShowFigures(dialog);
  }
  const player::Result written = player::ModeAccess::WriteDirectory(player_);
  if (!written) {
    msg::FormatWriteFailure(text, msg::kTxDirectoryFailedFormat, written);
    ShowError(ui_, dialog, text);
    // Read back, the device still holds the rows deleted: the list shows them again, so that
    // each row still names its entry.
    if (written.readBack == player::ReadBack::kOld) {
      TakeSnapshot();
      ShowFigures(dialog);
      ui_.ListReset(dialog, ids::kFileList);
      ShowRows(dialog);
    }
  }
}

namespace {

// Whether two PC file names are one file on Windows, whose folders ignore the case of letters.
bool SameFileName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

}  // namespace

int ContentsDialog::EarlierRowOfName(const char* fileName, const int* done, int count) const {
  char other[kTextBufferSize];
  for (int j = 0; j < count; ++j) {
    PlugInFileName(snapshot_.entries[done[j]].name, other, sizeof other);
    if (SameFileName(other, fileName)) return done[j];
  }
  return -1;
}

void ContentsDialog::Download(WindowRef dialog) {
  char text[kTextBufferSize];
  cancelRequested = 0;
  int rows[kMaxRows];
  const int count = SelectedRows(ui_, dialog, rows);
  if (count == 0) return;

  // Without a window the downloads still run, only without display and Cancel.
  WindowRef progress = ui_.CreateProgressWindow(dialog);
  WindowRef bar = progress != nullptr ? ui_.GetControl(progress, ids::kProgressBar) : nullptr;
  WindowSink sink(progress_ != nullptr ? *progress_ : NoProgress(), progress);
  const player::Job job = sink.job();
  ui_.EnableWindow(dialog, false);
  // The rows downloaded so far in this command, whose files a later row must not replace.
  int done[kMaxRows];
  int doneCount = 0;
  for (int k = 0; k < count; ++k) {
    if (!NamesEntry(snapshot_, rows[k])) break;
    const DirEntry& entry = snapshot_.entries[rows[k]];
    const auto row = static_cast<unsigned>(rows[k] + 1);
    // A row refused for its name is refused on its own: the rows after it go on.
    char fileName[kTextBufferSize];
    const DownloadName fate = PlugInFileName(entry.name, fileName, sizeof fileName);
    if (fate == DownloadName::kUnwritable) {
      char why[kTextBufferSize];
      msg::FormatText(text, msg::kRxFileFailedFormat,
                      DescribeUnwritableName(entry.name, rows[k], entry.name, why, sizeof why));
      ShowError(ui_, dialog, text);
      continue;
    }
    const int earlier = EarlierRowOfName(fileName, done, doneCount);
    if (earlier >= 0) {
      msg::FormatText(text, msg::kSameNameSelectedFormat, row, fileName,
                      static_cast<unsigned>(earlier + 1));
      ShowError(ui_, dialog, text);
      continue;
    }
    if (progress != nullptr) {
      ui_.SetBarRange(bar, 0, 100);
      ui_.SetBarStep(bar, 1);
      ui_.SetControlText(progress, ids::kItemLabel, entry.name);
    }
    const player::Result copied = player::ModeAccess::DownloadInto(player_, rows[k], folder_, job);
    // A cancel ends the run without a word.
    if (copied.cancelled()) break;
    if (!copied) {
      if (progress != nullptr) ui_.DestroyWindow(progress);
      msg::FormatText(text, msg::kRxFileFailedFormat, copied.message.c_str());
      ShowError(ui_, dialog, text);
      ui_.EnableWindow(dialog, true);
      return;
    }
    done[doneCount++] = rows[k];
    if (fate == DownloadName::kRenamed) {
      msg::FormatText(text, msg::kSavedAsFormat, entry.name, fileName);
      ShowError(ui_, dialog, text);
    }
  }
  if (progress != nullptr) ui_.DestroyWindow(progress);
  ui_.EnableWindow(dialog, true);
}

}  // namespace mpman
