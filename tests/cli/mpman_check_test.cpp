// Players damaged on purpose, one fault each, and the answer each gets from mpman ls, get, rm
// and check; then the same-name case through rm and get, and check on a sound player.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/program_support.h"

namespace mpman::cli::test {
namespace {

constexpr long kSectorBytes = 528;
constexpr long kBlockBytes = 16 * kSectorBytes;

// Bytes into an image file: a block's sector data at offset (512 on: its spare bytes).
void Poke(const std::string& image, int block, int sector, int offset, const std::string& bytes) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(block * kBlockBytes + sector * kSectorBytes + offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class MpmanCheck : public testing::Test {
 protected:
  // a.bin 255 254 253, b.bin 252 251, c.mp3 250 on a player of 256 blocks.
  void SetUp() override {
    WriteFile(folder_ / "a.bin", Pattern(20000, 1));
    WriteFile(folder_ / "b.bin", Pattern(9000, 2));
    WriteFile(folder_ / "c.mp3", Pattern(100, 3));
    ASSERT_EQ(OnPlayer({"-q", "put", "a.bin", "b.bin", "c.mp3"}, ",blocks=256").status, 0);
  }
  Outcome OnPlayer(std::vector<std::string> args, const std::string& simOptions = "") {
    args.insert(args.begin(), {"--port", "sim:player.img" + simOptions});
    return test::Run({folder_.path(), {}, ""}, args);
  }
  std::string Image() const { return folder_ / "player.img"; }

  TempFolder folder_;
};

struct Damage {
  const char* what;
  void (*apply)(const std::string& image);
  const char* row2;     // the second row of ls
  const char* refusal;  // why get 2 is refused
  const char* check;    // what check prints
};

class DamagedPlayer : public MpmanCheck, public testing::WithParamInterface<Damage> {};

const Damage kDamages[] = {
    {"loop", [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFC", 2)); },
     "02\t9000     Byt. b.bin",
     "entry 2 ('b.bin') lists block 252 twice, initialization recommended",
     "entry 2 'b.bin': block 252 listed twice (1 block listed again)\n"
     "block 251 is marked used but no file holds it\n"},
    {"cross-link",
     [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFD", 2)); },
     "02\t9000     Byt. b.bin",
     "entry 2 ('b.bin') shares block 253 with entry 1, initialization recommended",
     "entries 1 'a.bin' and 2 'b.bin' share block 253 (1 block)\n"
     "block 251 is marked used but no file holds it\n"},
    {"negative size", [](const std::string& image) { Poke(image, 5, 1, 512, "\xFF\xFF\xFF\xFB"); },
     "02\t-5       Byt. b.bin",
     "entry 2 ('b.bin') has an impossible size of -5 bytes, initialization recommended",
     "entry 2 'b.bin': a size of -5 bytes is impossible\n"},
    // An info block a power cut left erased, as the old write order could.
    {"erased info block",
     [](const std::string& image) {
       for (int s = 0; s < 16; ++s) Poke(image, 5, s, 512, std::string(16, '\xFF'));
     },
     nullptr, nullptr, nullptr},
};

TEST_P(DamagedPlayer, LsShowsItGetRefusesItRmDeletesItAloneCheckNamesIt) {
  const Damage& damage = GetParam();
  damage.apply(Image());

  Outcome ls = OnPlayer({"ls"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  if (damage.row2 != nullptr) {
    EXPECT_NE(ls.out.find(damage.row2), std::string::npos) << ls.out;
  }

  Outcome get = OnPlayer({"-q", "get", "2"});
  EXPECT_EQ(get.status, 1);
  if (damage.refusal != nullptr) {
    EXPECT_NE(get.err.find(damage.refusal), std::string::npos) << get.err;
  }
  EXPECT_NE(get.err.find("initialization recommended"), std::string::npos) << get.err;

  const std::string before = ReadFile(folder_ / "player.img");
  Outcome check = OnPlayer({"check"});
  EXPECT_EQ(check.status, 1);
  if (damage.check != nullptr) {
    EXPECT_EQ(check.out, damage.check);
  }
  EXPECT_NE(check.err.find("mpman: the directory is not sound"), std::string::npos) << check.err;
  EXPECT_EQ(ReadFile(folder_ / "player.img"), before);  // check writes nothing

  // rm takes the damaged file alone; the others stay whole and the directory is sound again.
  Outcome rm = OnPlayer({"-q", "rm", "2"});
  ASSERT_EQ(rm.status, 0) << rm.err;
  Outcome after = OnPlayer({"-q", "check"});
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(after.out, "");
  ASSERT_EQ(OnPlayer({"-q", "get", "1", "2"}).status, 0);
  EXPECT_EQ(ReadFile(folder_ / "a.bin"), Pattern(20000, 1));
  EXPECT_EQ(ReadFile(folder_ / "c.mp3"), Pattern(100, 3));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedPlayer, testing::ValuesIn(kDamages), [](const auto& p) {
  std::string name = p.param.what;
  for (char& c : name) {
    if (c == ' ' || c == '-') c = '_';
  }
  return name;
});

TEST_F(MpmanCheck, ASoundPlayerPassesAndJsonSaysSo) {
  Outcome check = OnPlayer({"check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "mpman: the directory is sound (3 files)\n");
  Outcome json = OnPlayer({"check", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "{\"sound\": true, \"files\": 3, \"findings\": [], \"total\": 0}\n");

  Poke(Image(), 4, 0, 6, std::string("\x00\xFD", 2));
  json = OnPlayer({"-q", "check", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out,
            "{\"sound\": false, \"files\": 3, \"findings\": [\n"
            "  {\"kind\": \"cross-link\", \"row\": 1, \"name\": \"a.bin\", \"other_row\": 2, "
            "\"block\": 253, \"last_block\": 253, \"blocks\": 1, \"text\": \"entries 1 'a.bin' and "
            "2 'b.bin' share block 253 (1 block)\"},\n"
            "  {\"kind\": \"unowned-block\", \"row\": null, \"name\": null, \"other_row\": null, "
            "\"block\": 251, \"last_block\": 251, \"blocks\": 1, \"text\": \"block 251 is marked "
            "used but no file holds it\"}\n"
            "], \"total\": 2}\n");
}

TEST_F(MpmanCheck, ADirectoryThatCannotBeReadIsTold) {
  Poke(Image(), 2, 0, 0, std::string(512, '\xFF'));
  Outcome check = OnPlayer({"check"});
  EXPECT_EQ(check.status, 8);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err,
            "mpman: cannot read the player's directory (directory corrupt, initialization "
            "recommended); mpman recover --all finds the files without it\n");
  // No player at all: nothing was checked either.
  Outcome absent = OnPlayer({"-q", "check"}, ",absent=1");
  EXPECT_EQ(absent.status, 8) << absent.err;
}

}  // namespace
}  // namespace mpman::cli::test
