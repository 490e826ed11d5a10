// Settings with huge or garbage values, read from a real VORNEX.INI by the library's reader:
// each call either works as the defaults would, or stops with one of the system's messages,
// and the player is never touched.
#include <fstream>
#include <string>

#include "tests/hostile/hostile_fixture.h"

namespace mpman::test {
namespace {

struct SettingsCase {
  const char* name;
  // The INI file; "PLAYER" stands for the player's "RIOdevice" value.
  std::string ini;
  bool download;        // get row 1 into the download folder, else ls
  const char* message;  // the message shown, or "" when the job works
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// text repeated to about bytes characters.
std::string Lines(const std::string& text, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + text.size());
  while (out.size() < bytes) out += text;
  return out;
}

const SettingsCase kCases[] = {
    {"HugePortIsRefusedBySetup", "[Vornex]\nRIOdevice=PLAYER\nRIOport=99999999999999999999\n",
     false, "MPMan setup failed"},
    {"NegativePortIsRefusedBySetup", "[Vornex]\nRIOdevice=PLAYER\nRIOport=-1\n", false,
     "MPMan setup failed"},
    {"GarbagePortMeansTheDefault", "[Vornex]\nRIOdevice=PLAYER\nRIOport=lpt1 please\n", false, ""},
    {"FolderFarBeyondTheBufferIsRefusedAtTheTarget",
     "[Vornex]\nRIOdevice=PLAYER\nRIOSPath=" + std::string(5000, 'd') + "\n", true,
     "rx file failed, target path too long for 'first.mp3'"},
    {"FolderThatIsNoFolderGivesAWriteError",
     "[Vornex]\nRIOdevice=PLAYER\nRIOSPath=no such folder/\n", true,
     "rx file failed, download folder 'no such folder/\\' does not exist"},
    {"GarbageDeviceIsRefusedBySetup", "[Vornex]\nRIOdevice=PLAYER,blocks=lots\n", false,
     "MPMan setup failed"},
    {"BinaryJunkAroundTheSection",
     std::string("\xff\xfe\x00\x01junk\n[Vornex\n=\n", 17) + std::string(100000, '\x01') +
         "\n[Vornex]\n\x7f=\x80\nRIOdevice=PLAYER\n[x]\nRIOdevice=nothing",
     false, ""},
    {"AMegabyteOfLinesBeforeTheKeys",
     std::string(20000, '\n') + Lines("key=v\n[s]\n", 1 << 20) + "[Vornex]\nRIOdevice=PLAYER\n",
     false, ""},
};

class HostileSettingsTest : public HostileTest,
                            public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(HostileSettingsTest, WorkOrAClearMessageAndThePlayerUntouched) {
  const SettingsCase& c = GetParam();
  const std::string ini = folder_ + "/VORNEX.INI";
  std::ofstream(ini, std::ios::binary) << Replace(c.ini, "PLAYER", "sim:" + jobs_->image());
  jobs_->SetIniFile(ini);
  const std::string into = folder_ + "/downloads";
  std::filesystem::create_directories(into);
  const rb::CallOutcome call = c.download ? jobs_->Download({0}, into) : jobs_->List();
  if (*c.message == '\0') {
    EXPECT_FALSE(call.Failed()) << (call.errors.empty() ? "" : call.errors[0]);
  } else {
    EXPECT_EQ(Shown(call), c.message);
  }
  EXPECT_TRUE(std::filesystem::is_empty(into));
  ExpectPlayerIntact();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSettingsTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace mpman::test
