/*
 * Turns a player image into a StoredState and finds out whether its rows still download as they
 * were uploaded. ReadStored opens the image with a simulated player and lets the real device code
 * read the directory, so a state is what the next run would see. CheckDownloads takes such a state
 * and the expected bytes, runs downloads through PlayerJobs, and sorts each row into right, wrong
 * or refused. The folder it is given is emptied and removed, so it must be used for nothing else.
 */
#include "tests/robustness/stored_state.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "device/mpman_device.h"
#include "sim/sim_player.h"
#include "tests/support/test_clock.h"

namespace mpman::robustness {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string instead of raising an error, so it matches only content
// that is itself empty.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Gives only a yes or no for all rows together; a no leaves it to CheckDownloads to find out which
// row is at fault.
bool AllRowsRight(PlayerJobs& jobs, const StoredState& state, const Contents& contents,
                  const std::string& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  std::vector<int> rows;
  for (std::size_t i = 0; i < state.entries.size(); ++i) rows.push_back(static_cast<int>(i));
  const CallOutcome got = jobs.Download(rows, folder);
  bool right = !got.Failed() && got.strays.empty();
  std::size_t files = 0;
  for (const fs::directory_entry& f : fs::directory_iterator(folder)) {
    (void)f;
    ++files;
  }
  // Catches what the comparison by name cannot: two rows of the same name that end up in one file,
  // or an extra file that no row accounts for.
  right = right && files == state.entries.size();
  for (const StoredEntry& e : state.entries) {
    const auto expected = contents.find(e.name);
    right = right && expected != contents.end() &&
            ReadWhole(fs::path(folder) / e.name) == expected->second;
  }
  fs::remove_all(folder, ignored);
  return right;
}

}  // namespace

std::vector<std::string> StoredState::Names() const {
  std::vector<std::string> names;
  for (const StoredEntry& e : entries) names.push_back(e.name);
  return names;
}

// For example "1 entries: 's7-0.mp3' (9000 B, 2 blocks)". The block count comes from the chain and
// the bytes from the entry, so a damaged entry shows as two numbers that do not fit together.
std::string StoredState::Describe() const {
  if (!readable) return "unreadable: " + error;
  std::string text = std::to_string(entries.size()) + " entries:";
  for (const StoredEntry& e : entries) {
    text += " '" + e.name + "' (" + std::to_string(e.size) + " B, " +
            std::to_string(e.chain.size()) + " blocks)";
  }
  return text;
}

StoredState ReadStored(const std::string& image) {
  StoredState state;
  sim::SimOptions options;
  options.image = image;
  std::string error;
  std::unique_ptr<sim::SimPlayer> player = sim::SimPlayer::Create(options, &error);
  if (player == nullptr) {
    state.error = "image: " + error;
    return state;
  }
  for (int s = 0; s < player->sectorsPerBlock(); ++s) {
    // Block 0 is copied straight from the image before the device code runs, so the caller has its
    // bytes even when the directory cannot be read.
    const std::uint8_t* data = player->SectorData(0, s);
    state.map.insert(state.map.end(), data, data + kSectorDataBytes);
  }
  test::TestClock clock;
  // Declared after the player and the clock it is given pointers to, so it is destroyed before
  // them.
  auto device = std::make_unique<MPManDevice>();
  device->Attach(player.get(), &clock);
  device->Reset();
  if (device->Setup(888) != 1) {
    state.error = "setup failed";
    return state;
  }
  // The geometry is taken from the image, so both block sizes can be read; it is set before the
  // directory is asked for.
  device->SetGeometry(player->sectorsPerBlock() == 32 ? 1 : 0);
  if (device->RxDirectory() != 1) {
    state.error = device->GetErrorText();
    return state;
  }
  // Reached only when the directory was read; the earlier returns leave a reason in error instead.
  state.readable = true;
  for (int i = 0; i < device->entryCount; ++i) {
    const DirEntry& e = device->entries[i];
    StoredEntry entry{e.name, e.size, e.isMp3 != 0, {}};
    // Bounded: a loop in a damaged chain must not hang the reader.
    for (std::int32_t b = e.firstBlock; b != 0 && entry.chain.size() < kMaxBlocks;
         b = device->blockLinks[b]) {
      entry.chain.push_back(b);
    }
    state.entries.push_back(entry);
  }
  // The reading player is dropped without Close: it stores nothing.
  return state;
}

DownloadCheck CheckDownloads(PlayerJobs& jobs, const StoredState& state, const Contents& contents,
                             const std::string& folder) {
  DownloadCheck check;
  // An unreadable directory has no rows to try, so nothing is reported as wrong; callers that care
  // must look at readable themselves.
  if (!state.readable) return check;
  check.rows = static_cast<int>(state.entries.size());
  std::error_code ignored;
  // All rows in one call first; only when that does not bring back every file right is each
  // row tried on its own, so that one refusal does not hide what the others do.
  if (check.rows > 1 && AllRowsRight(jobs, state, contents, folder)) {
    check.right = check.rows;
    return check;
  }
  for (int row = 0; row < check.rows; ++row) {
    const StoredEntry& e = state.entries[static_cast<std::size_t>(row)];
    const std::string label = "row " + std::to_string(row + 1) + " '" + e.name + "'";
    // Emptied for each row, so that whatever is found afterwards came from this row alone.
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const CallOutcome got = jobs.Download({row}, folder);
    // A stray message makes the row wrong even if its bytes are right, so one row can add to both
    // results.
    for (const std::string& m : got.strays) check.wrong.push_back(label + ": message " + m);
    std::vector<fs::path> files;
    for (const fs::directory_entry& f : fs::directory_iterator(folder)) files.push_back(f.path());
    if (got.Failed()) {
      if (got.errors.empty()) check.wrong.push_back(label + ": failed without a message");
      // A refusal is acceptable only if it leaves nothing behind, since a leftover file could be
      // taken for the real one.
      if (!files.empty()) check.wrong.push_back(label + ": refused but left a file");
      for (const std::string& m : got.errors) check.refused.push_back(label + ": " + OneLine(m));
      continue;
    }
    const auto expected = contents.find(e.name);
    // Tested before the bytes, because files[0] exists only when the row wrote something.
    if (files.size() != 1 || files[0].filename().string() != e.name) {
      check.wrong.push_back(label + ": downloaded into another file name");
    } else if (expected == contents.end()) {
      check.wrong.push_back(label + ": downloaded, but no file of that name was uploaded");
    } else if (ReadWhole(files[0]) != expected->second) {
      check.wrong.push_back(label + ": downloaded with other bytes than were uploaded");
    } else {
      ++check.right;
    }
  }
  fs::remove_all(folder, ignored);
  return check;
}

}  // namespace mpman::robustness
