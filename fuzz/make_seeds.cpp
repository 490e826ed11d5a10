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

namespace {

namespace fs = std::filesystem;
using namespace mpman;

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A player that the library filled: files of these sizes, uploaded and listed.
bool ImageSeed(const fs::path& folder, const std::string& name, const std::string& options,
               const std::vector<std::size_t>& sizes, const fs::path& scratch) {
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
    if (device->TxFile(file.string().c_str(), nullptr) != 1) return false;
  }
  (void)device->TxDirectory();  // fails on purpose where the options cut the power
  const std::vector<std::uint8_t> seed = fuzz::EncodeImage(*player, 1);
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
  for (const char* target : {"image", "settings", "paths", "sim_options"}) {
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
      ImageSeed(images, "bad-blocks", "blocks=180,bad=3+150+179,spare=0xBEEF", {20000, 100},
                scratch) &&
      ImageSeed(images, "cut-in-directory", "blocks=160,powercut=700000", {9000, 9000, 9000},
                scratch);
  fs::remove_all(scratch);
  if (!made) {
    std::fprintf(stderr, "fuzz_make_seeds: the simulator could not make the image seeds\n");
    return 1;
  }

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
