// Writes the seed corpus of every fuzz target into FOLDER/<target>/, and an empty working
// corpus beside it in FOLDER/../corpus/<target>/. The image seeds are players the simulator
// and the library made: empty, with files of both kinds, with bad blocks, and one whose
// directory write was cut short by a power cut.
//
//   fuzz_make_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/mpman_device.h"
#include "fuzz/fuzz_clock.h"
#include "fuzz/image_input.h"
#include "transfer/file_transfer.h"

namespace {

namespace fs = std::filesystem;
using namespace mpman;

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A player that the library filled: files of these sizes, uploaded and listed. lastByte: the
// input's last byte (the image target's edit and its row).
bool ImageSeed(const fs::path& folder, const std::string& name, const std::string& options,
               const std::vector<std::size_t>& sizes, const fs::path& scratch, int lastByte = 1) {
  sim::SimOptions parsed;
  std::string error;
  if (!sim::ParseSimOptions("sim:," + options, &parsed, &error)) return false;
  std::unique_ptr<sim::SimPlayer> player = sim::SimPlayer::Create(parsed, &error);
  if (player == nullptr) return false;
  fuzz::StepClock clock;
  auto device = std::make_unique<MPManDevice>();
  device->Attach(player.get(), &clock);
  device->Reset();
  if (device->Setup(888) != 1) return false;
  device->SetGeometry(0);
  if (device->RxDirectory() != 1) return false;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const fs::path file = scratch / ("track" + std::to_string(i) + (i % 2 == 0 ? ".mp3" : ".txt"));
    std::string bytes(sizes[i], '\0');
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>(b * 7 + i);
    Write(file, bytes);
    if (TxFile(*device, file.string().c_str(), nullptr) != 1) return false;
  }
  (void)device->TxDirectory();  // fails on purpose where the options cut the power
  const std::vector<std::uint8_t> seed = fuzz::EncodeImage(*player, lastByte);
  Write(folder / name, std::string(seed.begin(), seed.end()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
    return 2;
  }
  const fs::path seeds = argv[1];
  const fs::path corpus = seeds.parent_path() / "corpus";
  for (const char* target :
       {"image", "settings", "paths", "sim_options", "check", "memory_map", "recovery"}) {
    fs::create_directories(seeds / target);
    fs::create_directories(corpus / target);
  }
  const fs::path scratch = seeds / "scratch";
  fs::create_directories(scratch);
  const fs::path images = seeds / "image";
  const bool made =
      ImageSeed(images, "empty", "blocks=160", {}, scratch) &&
      ImageSeed(images, "one-file", "blocks=160", {5000}, scratch) &&
      ImageSeed(images, "three-files", "blocks=200", {1, 8192, 3 * 8192 + 5}, scratch) &&
      // An upload for an edit, and row 2 (8,192 bytes) under the records of a longer file.
      ImageSeed(images, "longer-records", "blocks=200", {1, 8192, 3 * 8192 + 5}, scratch, 0xC1) &&
      ImageSeed(images, "bad-blocks", "blocks=180,bad=3+150+179,spare=0xBEEF", {20000, 100},
                scratch) &&
      ImageSeed(images, "cut-in-directory", "blocks=160,powercut=700000", {9000, 9000, 9000},
                scratch);
  fs::remove_all(scratch);
  if (!made) {
    std::fprintf(stderr, "fuzz_make_seeds: the simulator could not make the image seeds\n");
    return 1;
  }
  // The check reads the image target's input.
  for (const auto& seed : fs::directory_iterator(images)) {
    fs::copy_file(seed.path(), seeds / "check" / seed.path().filename(),
                  fs::copy_options::overwrite_existing);
  }

  // The memory map: 400 blocks, three entries, block 150 bad, lists with a cross-link, a
  // loop, a directory block and a block off the medium, and a stored map.
  std::string map = {'\x01', '\x90', '\x03', '\x01', '\x00', '\x01', '\x00', '\x96'};
  for (const auto& [step, block] : std::vector<std::pair<int, int>>{
           {0, 399}, {0, 398}, {1, 397}, {0, 398}, {0, 4}, {0, 397}, {1, 5000}, {0, 396}}) {
    map += static_cast<char>(step);
    map += static_cast<char>(block >> 8);
    map += static_cast<char>(block);
  }
  std::string stored(400, '\xFF');
  for (int b = 390; b < 400; ++b) stored[static_cast<std::size_t>(b)] = 'm';
  Write(seeds / "memory_map" / "three-entries", map + stored);

  // The recovery scan: 300 blocks, a chain of three blocks from 299 down whose info block
  // names it, one record on its own, and a header block's list; and the same scanned whole.
  auto big16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
  std::string scan = big16(299) + std::string(1, '\0') + big16(0);
  scan += std::string(1, '\x02') + big16(299) + '\x03' + '\x00' + '\x00' + big16(100);
  scan += std::string(1, '\x03') + '\x00' + std::string("mp3", 4) + big16(3) + big16(2) + big16(3) +
          big16(299) + std::string{'\x01', '\x00', '\x01', '\x00'} + big16(0) +
          big16(2 * 8192 + 100) + '\x05' + "a.mp3";
  scan += std::string(1, '\x01') + big16(250) + '\x01' + big16(0) + big16(8) + big16(0xFFFF) +
          big16(77);
  scan += std::string(1, '\x04') + '\x00' + big16(5) + big16(2) + big16(3) + big16(299) +
          big16(298) + big16(297);
  Write(seeds / "recovery" / "one-chain", scan);
  scan[2] = '\x01';
  Write(seeds / "recovery" / "one-chain-every-block", scan);

  const fs::path settings = seeds / "settings";
  Write(settings / "plain", "[Vornex]\r\nRIOport=888\r\nRIOSPath=C:\\Music\r\n");
  Write(settings / "device",
        "; comment\n[other]\nRIOport=1\n[VORNEX]\n  riodevice = "
        "\"sim:p.img,blocks=64\"\nRIOport=0x378\n");
  Write(settings / "long",
        "[Vornex]\nRIOSPath=" + std::string(300, 'a') + "\nRIOport=-99999999999\n");

  const fs::path paths = seeds / "paths";
  Write(paths / "windows", "C:\\My.Music\\track.mp3");
  Write(paths / "unix", "/home/user/songs/a song.ogg");
  Write(paths / "folder", std::string("song.mp3") + '\0' + "sub/");
  Write(paths / "dots", std::string("..") + '\0' + std::string(250, 'x'));

  const fs::path options = seeds / "sim_options";
  Write(options / "all",
        "sim:p.img,blocks=64,large=0,bad=5+6,spare=0xBEEF,busy=5,absent=0,"
        "seed=3,flip=0.001,wfault=0.1,hsstop=30,failcmd=2,failfrom=9,"
        "powercut=50000");
  Write(options / "large", "sim:,geometry=large,blocks=16,format=2");
  Write(options / "absent", "x.img,absent=1");
  return 0;
}
