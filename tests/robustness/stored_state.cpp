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

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::vector<std::string> StoredState::Names() const {
  std::vector<std::string> names;
  for (const StoredEntry& e : entries) names.push_back(e.name);
  return names;
}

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
    const std::uint8_t* data = player->SectorData(0, s);
    state.map.insert(state.map.end(), data, data + kSectorDataBytes);
  }
  test::TestClock clock;
  auto device = std::make_unique<MPManDevice>();
  device->Attach(player.get(), &clock);
  device->Reset();
  if (device->Setup(888) != 1) {
    state.error = "setup failed";
    return state;
  }
  device->SetGeometry(player->sectorsPerBlock() == 32 ? 1 : 0);
  if (device->RxDirectory() != 1) {
    state.error = device->GetErrorText();
    return state;
  }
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

std::vector<std::string> DownloadProblems(PlayerJobs& jobs, const StoredState& state,
                                          const Contents& contents, const std::string& folder) {
  std::vector<std::string> problems;
  if (!state.readable) {
    problems.push_back("directory unreadable: " + state.error);
    return problems;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  std::vector<int> rows;
  for (std::size_t i = 0; i < state.entries.size(); ++i) rows.push_back(static_cast<int>(i));
  if (!rows.empty()) {
    const CallOutcome got = jobs.Download(rows, folder);
    for (const std::string& e : got.errors) problems.push_back("download: " + e);
    for (const std::string& e : got.strays) problems.push_back("download, stray message: " + e);
  }
  for (const StoredEntry& e : state.entries) {
    const auto expected = contents.find(e.name);
    if (expected == contents.end()) {
      problems.push_back("row '" + e.name + "' names no file that was uploaded");
      continue;
    }
    const fs::path file = fs::path(folder) / e.name;
    if (!fs::exists(file)) {
      problems.push_back("'" + e.name + "' was not downloaded");
    } else if (ReadWhole(file) != expected->second) {
      problems.push_back("'" + e.name + "' downloaded with other bytes than were uploaded");
    }
  }
  for (const fs::directory_entry& f : fs::directory_iterator(folder)) {
    const std::string name = f.path().filename().string();
    bool named = false;
    for (const StoredEntry& e : state.entries) named = named || e.name == name;
    if (!named) problems.push_back("download wrote '" + name + "', which no row names");
  }
  fs::remove_all(folder, ignored);
  return problems;
}

}  // namespace mpman::robustness
