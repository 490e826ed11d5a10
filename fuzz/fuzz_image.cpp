// Arbitrary bytes as a player image (block 0, header and info blocks; see image_input.h),
// read with RxDirectory over the simulated wire, then every entry downloaded, one row deleted
// and the directory written back. A directory that TxDirectory accepted and wrote must read
// back with the same entries (names as the writer stores them: at most 235 characters).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "device/mpman_device.h"
#include "fuzz/fuzz_clock.h"
#include "fuzz/image_input.h"

namespace {

// The downloads go into a folder of this process's own, emptied after each entry.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::string f =
        (std::filesystem::temp_directory_path() / ("mpman_fuzz_image_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(f);
    return f + "/";
  }();
  return folder;
}

// A name read from the player may fill the whole 236-byte field; the writer keeps 235.
std::string StoredName(const char* name) {
  return std::string(name).substr(0, 235);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpman;
  fuzz::ImageInput input = fuzz::DecodeBlockCount(data, size);
  sim::SimPlayer& player = fuzz::ReusedPlayer(input.blocks);
  fuzz::DecodeOnto(data, size, player, &input);

  fuzz::StepClock clock;
  static MPManDevice device;
  device = MPManDevice{};
  device.Attach(&player, &clock);
  device.Reset();
  if (device.Setup(888) != 1) std::abort();
  device.SetGeometry(0);
  if (device.RxDirectory() == 1) {
    for (int i = 0; i < device.entryCount; ++i) {
      if (device.RxFileAt(i, nullptr, Folder().c_str()) == 1) {
        std::error_code ignored;
        for (const auto& f : std::filesystem::directory_iterator(Folder(), ignored)) {
          std::filesystem::remove(f.path(), ignored);
        }
      }
    }
    if (device.entryCount > 0) (void)device.DeleteEntryAt(input.deleteRow % device.entryCount);
    if (device.TxDirectory() == 1) {
      const int written = device.entryCount;
      std::string names;
      for (int i = 0; i < written; ++i) names += StoredName(device.entries[i].name) + '\n';
      if (device.RxDirectory() != 1 || device.entryCount != written) std::abort();
      std::string again;
      for (int i = 0; i < written; ++i) again += StoredName(device.entries[i].name) + '\n';
      if (again != names) std::abort();
    }
  }
  device.Release();
  return 0;
}
