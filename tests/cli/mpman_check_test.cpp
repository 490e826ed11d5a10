// Players damaged on purpose, one fault each, and the answer each gets from mpman ls, get, rm
// and check; then the same-name case through rm and get, and check on a sound player.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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
  const char* totals;   // the line of ls after its rows, a note on stderr
  const char* refusal;  // why get 2 is refused
  const char* check;    // what check prints
  // b.bin's whole chain as check --repair lists it: under its name where an info block still
  // names its blocks, else under recover's.
  const char* repairedAs;
};

class DamagedPlayer : public MpmanCheck, public testing::WithParamInterface<Damage> {};

const Damage kDamages[] = {
    {"loop", [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFC", 2)); },
     " 2   9000  ext  b.bin",
     // Block 251, used but listed by no row, is kept from the room.
     "3 files, 20,100 bytes (20.1 kB) not counting the 1 damaged file; room for one more file of "
     "up to 983,039 bytes (983.0 kB)",
     "entry 2 ('b.bin') lists block 252 twice, delete it to repair the player",
     "entry 2 'b.bin': block 252 listed twice (1 block listed again)\n"
     "block 251 is marked used but no file holds it\n",
     "b.bin"},
    {"cross-link",
     [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFD", 2)); },
     " 2   9000  ext  b.bin",
     "3 files, 100 bytes not counting the 2 damaged files; room for one more file of up to "
     "983,039 bytes (983.0 kB)",
     "entry 2 ('b.bin') shares block 253 with entry 1, delete it to repair the player",
     "entries 1 'a.bin' and 2 'b.bin' share block 253 (1 block)\n"
     "block 251 is marked used but no file holds it\n"
     // Of the two, b.bin's is the list that its blocks' records do not follow.
     "entry 2 'b.bin': block 252's own record places it elsewhere (another file's block, or one "
     "no file holds)\n",
     "b.bin"},
    {"negative size", [](const std::string& image) { Poke(image, 5, 1, 512, "\xFF\xFF\xFF\xFB"); },
     " 2     -5  ext  b.bin",
     "3 files, 20,100 bytes (20.1 kB) not counting the 1 damaged file; room for one more file of "
     "up to 983,039 bytes (983.0 kB)",
     "entry 2 ('b.bin') has an impossible size of -5 bytes, delete it to repair the player",
     "entry 2 'b.bin': a size of -5 bytes is impossible\n", "b.bin"},
    // A size far beyond what two blocks hold: no 2,147.5 MB on a player of 2 MB.
    {"size beyond its blocks",
     [](const std::string& image) { Poke(image, 5, 1, 512, "\x7F\xFF\xFF\xFF"); },
     " 2  2147483647  ext  b.bin",
     "3 files, 20,100 bytes (20.1 kB) not counting the 1 damaged file; room for one more file of "
     "up to 983,039 bytes (983.0 kB)",
     "entry 2 ('b.bin') lists 2 blocks for 2147483647 bytes, delete it to repair the player",
     "entry 2 'b.bin': 2 blocks listed for 2147483647 bytes\n", "b.bin"},
    // An info block a power cut left erased, as the old write order could.
    {"erased info block",
     [](const std::string& image) {
       for (int s = 0; s < 16; ++s) Poke(image, 5, s, 512, std::string(16, '\xFF'));
     },
     nullptr, nullptr, nullptr, nullptr, "recovered-02.bin"},
};

TEST_P(DamagedPlayer, LsShowsItGetRefusesItRmDeletesItAloneCheckNamesIt) {
  const Damage& damage = GetParam();
  damage.apply(Image());

  Outcome ls = OnPlayer({"ls"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  if (damage.row2 != nullptr) {
    EXPECT_NE(ls.out.find(std::string("\n") + damage.row2 + "\n"), std::string::npos) << ls.out;
    EXPECT_NE(ls.err.find(std::string("mpman: ") + damage.totals + "\n"), std::string::npos)
        << ls.err;
    // -l names the damaged row's state.
    const Outcome longForm = OnPlayer({"-q", "ls", "-l"});
    EXPECT_NE(longForm.out.find("  damaged  b.bin\n"), std::string::npos) << longForm.out;
  }
  // Still listed, and told as unsound in a warning, the last line on stderr.
  const std::string unsound =
      "mpman: warning: the directory is unsound: run mpman check to see what is wrong and what "
      "to do\n";
  EXPECT_GE(ls.err.size(), unsound.size());
  EXPECT_EQ(ls.err.substr(ls.err.size() - std::min(ls.err.size(), unsound.size())), unsound);
  Outcome json = OnPlayer({"ls", "--json"});
  EXPECT_NE(json.out.find("\n  \"sound\": false,\n"), std::string::npos) << json.out;

  Outcome get = OnPlayer({"-q", "get", "2"});
  EXPECT_EQ(get.status, 1);
  if (damage.refusal != nullptr) {
    EXPECT_NE(get.err.find(damage.refusal), std::string::npos) << get.err;
  }
  EXPECT_NE(get.err.find("delete it to repair the player"), std::string::npos) << get.err;
  // Of two rows that share a block both are told "delete it": the copy comes first.
  const std::string recoverFirst =
      "\nmpman: damaged files come back with mpman recover --all -o DIR, from their blocks' own "
      "records: run it before deleting a damaged row (mpman check tells what is wrong)\n";
  EXPECT_NE(get.err.find(recoverFirst), std::string::npos) << get.err;

  // get --all passes the damaged row, names it with its reason, and copies the rows after it.
  std::filesystem::create_directory(folder_ / "all");
  Outcome all = OnPlayer({"get", "--all", "-o", "all"});
  EXPECT_EQ(all.status, 1) << all.err;
  EXPECT_NE(all.err.find("mpman: row 2, "), std::string::npos) << all.err;
  EXPECT_NE(all.err.find(", is not copied: entry 2 "), std::string::npos) << all.err;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "all/b.bin"));
  EXPECT_EQ(ReadFile(folder_ / "all/c.mp3"), Pattern(100, 3)) << all.err;
  EXPECT_NE(all.err.find(" (row 2, damaged)" + recoverFirst), std::string::npos) << all.err;

  const std::string before = ReadFile(folder_ / "player.img");
  Outcome check = OnPlayer({"check"});
  EXPECT_EQ(check.status, 1);
  if (damage.check != nullptr) {
    EXPECT_EQ(check.out, damage.check);
  }
  EXPECT_NE(check.err.find("mpman: the directory is not sound"), std::string::npos) << check.err;
  // The way out is the repair, which lists b.bin's whole file again: no row is named for
  // deletion, and no init.
  EXPECT_NE(check.err.find("mpman check --repair mends it: every file whose blocks are whole is "
                           "listed again, what is torn goes"),
            std::string::npos)
      << check.err;
  EXPECT_EQ(check.err.find("delete the damaged row"), std::string::npos) << check.err;
  EXPECT_EQ(check.err.find("init"), std::string::npos) << check.err;
  EXPECT_EQ(ReadFile(folder_ / "player.img"), before);  // check writes nothing

  // rm takes the damaged row but not its blocks, which its list cannot tell from a whole
  // file's: the others stay whole, and the directory is said to be still not sound.
  Outcome rm = OnPlayer({"-q", "rm", "2"});
  ASSERT_EQ(rm.status, 0) << rm.err;
  EXPECT_NE(rm.err.find("mpman: note: the directory is still not sound ("), std::string::npos)
      << rm.err;
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 1);
  ASSERT_EQ(OnPlayer({"-q", "get", "1", "2"}).status, 0);
  EXPECT_EQ(ReadFile(folder_ / "a.bin"), Pattern(20000, 1));
  EXPECT_EQ(ReadFile(folder_ / "c.mp3"), Pattern(100, 3));

  // check --repair on the damage itself: every file downloads, b.bin's from its own chain.
  WriteFile(folder_ / "player.img", before);
  Outcome repair = OnPlayer({"-q", "check", "--repair"});
  ASSERT_EQ(repair.status, 0) << repair.err;
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
  std::filesystem::create_directory(folder_ / "mended");
  ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "mended"}).status, 0);
  EXPECT_EQ(ReadFile(folder_ / "mended/a.bin"), Pattern(20000, 1));
  EXPECT_EQ(ReadFile(folder_ / (std::string("mended/") + damage.repairedAs)), Pattern(9000, 2));
  EXPECT_EQ(ReadFile(folder_ / "mended/c.mp3"), Pattern(100, 3));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedPlayer, testing::ValuesIn(kDamages), [](const auto& p) {
  std::string name = p.param.what;
  for (char& c : name) {
    if (c == ' ' || c == '-') c = '_';
  }
  return name;
});

// Entries whose lists block 0's map contradicts: ls tells the directory unsound; a file with
// a listed block marked free is damaged itself (the next upload may take that block), so its
// size stays out of the total.
TEST_F(MpmanCheck, LsTellsAMapThatDisagreesWithTheLists) {
  const std::string unsound =
      "mpman: warning: the directory is unsound: run mpman check to see what is wrong and what "
      "to do\n";
  const std::string clean = ReadFile(Image());
  struct Case {
    const char* what;
    int block;  // its byte of block 0's map
    const char* mark;
    const char* total;
  };
  const Case kCases[] = {
      {"a block no file holds marked used", 200, "E", "mpman: 3 files, 29,100 bytes (29.1 kB); "},
      {"a listed block marked free", 250, "\xFF",
       "mpman: 3 files, 29,000 bytes (29.0 kB) not counting the 1 damaged file; "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(Image(), clean);
    Poke(Image(), 0, c.block / 512, c.block % 512, c.mark);
    Outcome ls = OnPlayer({"ls"});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.err.find(c.total), std::string::npos) << ls.err;
    EXPECT_NE(ls.err.find(unsound), std::string::npos) << ls.err;
  }
}

// b.bin's list made to start at a.bin's first block: recover --all names a.bin's chain as
// the row of a.bin, whose list it is, not as the later row that starts there too.
TEST_F(MpmanCheck, RecoverNamesTheRowWhoseListItIs) {
  Poke(Image(), 4, 0, 4, std::string("\x00\xFF", 2));
  Outcome recover = OnPlayer({"-q", "recover", "--all"});
  EXPECT_EQ(recover.status, 0) << recover.err;
  EXPECT_NE(recover.out.find("a.bin (ls row 1)\n"), std::string::npos) << recover.out;
  EXPECT_EQ(recover.out.find("(ls row 2)"), std::string::npos) << recover.out;
}

// What a directory write cut short leaves, made by hand on a.bin, b.bin, c.mp3, and damage
// no write leaves: check names --repair, --dry-run writes nothing and says what --repair does,
// and --repair leaves a sound directory in which every file downloads byte for byte, a file
// that no row listed whole included.
TEST_F(MpmanCheck, RepairListsEveryWholeFileOnceAndDropsWhatIsTorn) {
  struct Case {
    const char* what;
    void (*apply)(const std::string& image);
    std::string did;                 // what --repair prints after the findings
    std::vector<std::string> after;  // the names listed after the repair, in order
  };
  // The delete of b.bin moved c.mp3's list into row 2; the power went before row 2's info
  // block and block 0 were written.
  const auto deleteCut = [](const std::string& image) {
    std::string bytes = ReadFile(image);
    bytes.replace(4 * kBlockBytes, kBlockBytes, bytes, 6 * kBlockBytes, kBlockBytes);
    WriteFile(image, bytes);
    Poke(image, 4, 0, 0, std::string("\x00\x04\x00\x05", 4));
  };
  const std::string repeated =
      "removed row 2 'b.bin': it lists the blocks of row 3 'c.mp3' too, which keeps them as "
      "'c.mp3' (a delete or an order cut short repeats a list)\n";
  const std::string bAgain =
      "listed again as row 3 'b.bin' (9,000 bytes, 2 blocks from 252): a whole file that no row "
      "listed, named by the info block of position 2\n";
  const Case kCases[] = {
      // The file the delete was taking is whole still: kept, under its name.
      {"a delete cut short", deleteCut, repeated + bAgain, {"a.bin", "c.mp3", "b.bin"}},
      // Block 0's write was cut before the sector that marks c.mp3's block.
      {"a row whose block is marked free",
       [](const std::string& image) { Poke(image, 0, 0, 250, "\xFF"); },
       "marked block 250 used in block 0's map: a listed file's blocks marked free, which a put "
       "would have overwritten\n",
       {"a.bin", "b.bin", "c.mp3"}},
      // A row that moved under the MP3 marker of the row before it, block 0 not yet written.
      {"a row under the other type's marker",
       [](const std::string& image) { Poke(image, 0, 0, 2, "Mm"); },
       "set row 1 'a.bin' to a file other than MP3, as its blocks' records say: a directory write "
       "cut short left it under the marker of an MP3 file\n",
       {"a.bin", "b.bin", "c.mp3"}},
      // The same delete, and a.bin's list naming its first block again: both lists go, both
      // files come back from their chains.
      {"a delete cut short beside a loop",
       [](const std::string& image) {
         std::string bytes = ReadFile(image);
         bytes.replace(4 * kBlockBytes, kBlockBytes, bytes, 6 * kBlockBytes, kBlockBytes);
         WriteFile(image, bytes);
         Poke(image, 4, 0, 0, std::string("\x00\x04\x00\x05", 4));
         Poke(image, 2, 0, 6, std::string("\x00\xFF", 2));
       },
       "removed row 1 'a.bin': its list is no whole file of the blocks' own records (torn, or "
       "another file's blocks); a whole file among its blocks is listed again\n" +
           repeated +
           "listed again as row 2 'a.bin' (20,000 bytes, 3 blocks from 255): a whole file that "
           "no row listed, named by the info block of position 1\n"
           "listed again as row 3 'b.bin' (9,000 bytes, 2 blocks from 252): a whole file that "
           "no row listed, named by the info block of position 2\n",
       {"c.mp3", "a.bin", "b.bin"}},
      {"a loop",
       [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFC", 2)); },
       "removed row 2 'b.bin': its list is no whole file of the blocks' own records (torn, or "
       "another file's blocks); a whole file among its blocks is listed again\n" +
           bAgain,
       {"a.bin", "c.mp3", "b.bin"}},
      {"a cross-link",
       [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFD", 2)); },
       "removed row 2 'b.bin': its list is no whole file of the blocks' own records (torn, or "
       "another file's blocks); a whole file among its blocks is listed again\n" +
           bAgain,
       {"a.bin", "c.mp3", "b.bin"}},
  };
  const std::string clean = ReadFile(Image());
  const std::vector<std::string> bytes = {Pattern(20000, 1), Pattern(9000, 2), Pattern(100, 3)};
  const std::vector<std::string> names = {"a.bin", "b.bin", "c.mp3"};
  // --dry-run's words for what --repair did.
  const std::vector<std::pair<std::string, std::string>> kWould = {
      {"removed", "would remove"},
      {"listed again as", "would list again as"},
      {"marked", "would mark"},
      {"set", "would set"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(Image(), clean);
    c.apply(Image());
    const std::string damaged = ReadFile(Image());

    Outcome check = OnPlayer({"check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("mpman check --repair mends it"), std::string::npos) << check.err;
    Outcome dry = OnPlayer({"check", "--repair", "--dry-run"});
    EXPECT_EQ(dry.status, 1);
    // With --json stdout keeps to the report; the steps go to stderr.
    Outcome json = OnPlayer({"check", "--json", "--repair", "--dry-run"});
    Outcome plainJson = OnPlayer({"check", "--json"});
    EXPECT_EQ(ReadFile(Image()), damaged) << "--dry-run wrote";

    Outcome repair = OnPlayer({"check", "--repair"});
    std::string would;
    for (std::size_t at = 0; at < c.did.size();) {
      const std::size_t end = c.did.find('\n', at) + 1;
      std::string line = c.did.substr(at, end - at);
      for (const auto& [did, wouldDo] : kWould) {
        if (line.compare(0, did.size() + 1, did + " ") == 0) {
          line.replace(0, did.size(), wouldDo);
          break;
        }
      }
      would += line;
      at = end;
    }
    EXPECT_EQ(dry.out, check.out + would);
    EXPECT_EQ(json.out, plainJson.out);
    EXPECT_NE(json.err.find("mpman: " + would.substr(0, would.find('\n'))), std::string::npos)
        << json.err;
    EXPECT_EQ(repair.status, 0) << repair.err;
    EXPECT_EQ(repair.out, check.out + c.did);
    EXPECT_NE(repair.err.find("repaired: the directory is sound"), std::string::npos) << repair.err;
    Outcome after = OnPlayer({"-q", "check"});
    EXPECT_EQ(after.status, 0) << after.out;
    // The rows in order, from ls --json, whose rows keep their shape.
    Outcome listed = OnPlayer({"-q", "ls", "--json"});
    std::vector<std::string> shown;
    const std::string key = "\"name\": \"";
    for (std::size_t at = 0; (at = listed.out.find(key, at)) != std::string::npos;) {
      at += key.size();
      shown.push_back(listed.out.substr(at, listed.out.find('"', at) - at));
    }
    EXPECT_EQ(shown, c.after) << listed.out;
    const std::string back = folder_ / "back";
    std::filesystem::remove_all(back);
    std::filesystem::create_directories(back);
    ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(ReadFile(back + "/" + names[i]), bytes[i]) << names[i];
    }
  }
}

// An order cut short within row 1's info block, of two files of one size: row 1 lists y.bin's
// blocks, and its info block's first sector names them too, but its name is still x.bin's. Row 2
// is the row the order had not reached, whole: --repair keeps y.bin under its own name, and
// x.bin's bytes never come back as y.bin or under y.bin's name as x.bin.
TEST_F(MpmanCheck, RepairKeepsTheNameOfTheRowAnOrderHadNotReached) {
  std::filesystem::remove(Image());
  WriteFile(folder_ / "x.bin", Pattern(9000, 4));
  WriteFile(folder_ / "y.bin", Pattern(9000, 5));
  // x.bin 255 254, y.bin 253 252.
  ASSERT_EQ(OnPlayer({"-q", "put", "x.bin", "y.bin"}, ",blocks=256").status, 0);
  Poke(Image(), 2, 0, 4, std::string("\x00\xFD\x00\xFC", 4));
  Poke(Image(), 3, 0, 512 + 10, std::string("\x00\xFD", 2));

  Outcome refused = OnPlayer({"-q", "get", "--all", "-o", "."});
  EXPECT_EQ(refused.status, 1) << refused.err;
  Outcome repair = OnPlayer({"check", "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.err;
  EXPECT_NE(repair.out.find("removed row 1 'x.bin': it lists the blocks of row 2 'y.bin' too, "
                            "which keeps them as 'y.bin'"),
            std::string::npos)
      << repair.out;
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
  const std::string back = folder_ / "back";
  std::filesystem::create_directories(back);
  ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
  EXPECT_EQ(ReadFile(back + "/y.bin"), Pattern(9000, 5));
  EXPECT_FALSE(std::filesystem::exists(back + "/x.bin"));
  EXPECT_EQ(ReadFile(back + "/recovered-01.bin"), Pattern(9000, 4));
}

// The info blocks of two files of one size swapped: each row's name is the other file's, and
// each info block names the other row's blocks. recover --all and --repair name each file by
// the info block that names its blocks, and --repair writes the info blocks anew, with another
// fault to mend beside them or none.
TEST_F(MpmanCheck, SwappedInfoBlocksNameEachFileByItsOwnRecord) {
  const auto swap = [](const std::string& image) {
    std::string bytes = ReadFile(image);
    const std::string three = bytes.substr(3 * kBlockBytes, kBlockBytes);
    bytes.replace(3 * kBlockBytes, kBlockBytes, bytes, 5 * kBlockBytes, kBlockBytes);
    bytes.replace(5 * kBlockBytes, kBlockBytes, three);
    WriteFile(image, bytes);
  };
  struct Case {
    const char* what;
    bool markFree;  // x.bin's first block marked free in block 0's map too
  };
  const Case kCases[] = {{"swapped", false}, {"swapped, a listed block marked free", true}};
  std::filesystem::remove(Image());
  WriteFile(folder_ / "x.bin", Pattern(5000, 4));
  WriteFile(folder_ / "y.bin", Pattern(5000, 5));
  // x.bin 255, y.bin 254.
  ASSERT_EQ(OnPlayer({"-q", "put", "x.bin", "y.bin"}, ",blocks=256").status, 0);
  const std::string clean = ReadFile(Image());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(Image(), clean);
    swap(Image());
    if (c.markFree) Poke(Image(), 0, 0, 255, "\xFF");
    for (const char* folder : {"found", "back"}) {
      std::filesystem::remove_all(folder_ / folder);
      std::filesystem::create_directories(folder_ / folder);
    }
    Outcome found = OnPlayer({"-q", "recover", "--all", "-o", "found"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(OnPlayer({"-q", "check"}).status, 1);
    Outcome repair = OnPlayer({"-q", "check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    Outcome after = OnPlayer({"-q", "check"});
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
    for (const char* folder : {"found", "back"}) {
      EXPECT_EQ(ReadFile(folder_ / folder + "/x.bin"), Pattern(5000, 4)) << folder;
      EXPECT_EQ(ReadFile(folder_ / folder + "/y.bin"), Pattern(5000, 5)) << folder;
    }
  }
}

// After an order, c.mp3's record is at position 1, not at the position its blocks name; a
// delete of it cut before that info block was written leaves its record there, naming its
// blocks. recover --all names it from that record, as --repair does.
TEST_F(MpmanCheck, RecoverNamesAFileByTheRecordAtThePositionItMovedTo) {
  ASSERT_EQ(OnPlayer({"-q", "order", "3", "1", "2"}).status, 0);
  EXPECT_EQ(OnPlayer({"-q", "rm", "1"}, ",wcut=3").status, 1);
  std::filesystem::create_directories(folder_ / "found");
  Outcome found = OnPlayer({"-q", "recover", "--all", "-o", "found"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out.find("name unknown"), std::string::npos) << found.out;
  EXPECT_EQ(ReadFile(folder_ / "found/c.mp3"), Pattern(100, 3)) << found.out;
}

// order 2 1 3 cut within row 2's info block: row 1 is b.bin, whole; row 2 lists a.bin's
// blocks and its info block's first sector names them, but the size and name after it are
// still b.bin's. --repair lists a.bin's bytes under a name of its own, never as b.bin, and
// b.bin once, with its bytes.
TEST_F(MpmanCheck, RepairTakesNoNameFromAnInfoBlockCutAfterItsFirstSector) {
  Poke(Image(), 2, 0, 4, std::string("\x00\xFC\x00\xFB\x00\x00", 6));
  Poke(Image(), 3, 0, 512 + 4, std::string("\x00\x02", 2));
  Poke(Image(), 3, 0, 512 + 10, std::string("\x00\xFC", 2));
  Poke(Image(), 3, 1, 512,
       std::string("\x00\x00\x23\x28"
                   "b",
                   5));
  Poke(Image(), 4, 0, 4, std::string("\x00\xFF\x00\xFE\x00\xFD", 6));
  Poke(Image(), 5, 0, 512 + 4, std::string("\x00\x03", 2));
  Poke(Image(), 5, 0, 512 + 10, std::string("\x00\xFF", 2));

  Outcome repair = OnPlayer({"check", "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.err;
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
  const std::string back = folder_ / "back";
  std::filesystem::create_directories(back);
  ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(back)) {
    names.push_back(file.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.bin", "c.mp3", "recovered-01.bin"})) << repair.out;
  EXPECT_EQ(ReadFile(back + "/b.bin"), Pattern(9000, 2));
  EXPECT_EQ(ReadFile(back + "/recovered-01.bin"), Pattern(20000, 1));
  EXPECT_EQ(ReadFile(back + "/c.mp3"), Pattern(100, 3));
}

// An order cut short leaves the rows a delete cut short does: one list repeated, and a file's
// blocks marked used and listed by no row. Here that file was never deleted: --repair lists it
// again, under recover's name when no info block names it any more, and so does a block 0
// whose marker of c.mp3 was lost. --free-unlisted frees no whole file either.
TEST_F(MpmanCheck, RepairListsAWholeFileNoRowListsAgain) {
  struct Case {
    const char* what;
    std::vector<std::string> damage;  // an order cut short, or none
    int row;                          // the marker cleared by hand, or 0
    std::string named;                // the file's name once listed again
    std::string bytes;
    std::vector<std::string> after;  // the names downloaded once repaired
  };
  const Case kCases[] = {
      // Row 1 already rewritten as b.bin when the power went; a.bin's row was nowhere yet.
      {"an order cut short",
       {"order", "2", "3", "1"},
       0,
       "recovered-01.bin",
       Pattern(20000, 1),
       {"b.bin", "c.mp3", "recovered-01.bin"}},
      {"a marker lost from block 0", {}, 3, "c.mp3", Pattern(100, 3), {"a.bin", "b.bin", "c.mp3"}},
  };
  const std::string clean = ReadFile(Image());
  for (const Case& c : kCases) {
    for (const bool freeUnlisted : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (freeUnlisted ? " with --free-unlisted" : ""));
      WriteFile(Image(), clean);
      if (!c.damage.empty()) {
        ASSERT_EQ(OnPlayer(c.damage, ",wcut=4").status, 1);
      }
      if (c.row > 0) Poke(Image(), 0, 0, 2 * c.row, "\xFF\xFF");
      std::vector<std::string> args = {"check", "--repair"};
      if (freeUnlisted) args.push_back("--free-unlisted");
      Outcome repair = OnPlayer(args);
      EXPECT_EQ(repair.status, 0) << repair.err;
      EXPECT_NE(repair.out.find(" '" + c.named + "' ("), std::string::npos) << repair.out;
      EXPECT_NE(repair.out.find("a whole file that no row listed"), std::string::npos)
          << repair.out;
      EXPECT_EQ(repair.out.find("free"), std::string::npos) << repair.out;
      EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
      const std::string back = folder_ / "back";
      std::filesystem::remove_all(back);
      std::filesystem::create_directories(back);
      ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
      std::vector<std::string> got;
      for (const auto& entry : std::filesystem::directory_iterator(back)) {
        got.push_back(entry.path().filename());
      }
      std::sort(got.begin(), got.end());
      std::vector<std::string> want = c.after;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
      EXPECT_EQ(ReadFile(back + "/" + c.named), c.bytes);
    }
  }

  Outcome alone = OnPlayer({"check", "--free-unlisted"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--free-unlisted requires --repair"), std::string::npos) << alone.err;
}

// Blocks marked used that no row lists and that hold no whole file: with no record of a chain
// they hold nothing recover could find, and --repair frees them; a chain that breaks off (here
// an upload cut short: only its first block written) is a file with a block missing, kept
// used and told, until --free-unlisted frees it.
TEST_F(MpmanCheck, RepairFreesBlocksHoldingNoFileAndKeepsABrokenOneUntilTold) {
  WriteFile(folder_ / "d.bin", Pattern(20000, 4));
  struct Case {
    const char* what;
    int cutAt;  // d.bin's upload cut at this block's write, or 0 for none
    int first, last;
    std::string plain;  // what --repair prints
  };
  const Case kCases[] = {
      // d.bin gets 249, 248, 247: only 249 is written, its record naming 248 next.
      {"a chain cut short", 248, 247, 249,
       "freed 2 blocks from 247 to 248, marked used or listed but holding no file's records\n"
       "kept block 249 marked used: they hold 1 file with a block missing\n"},
      // Blocks never written.
      {"blocks holding no record", 0, 240, 241,
       "freed 2 blocks from 240 to 241, marked used or listed but holding no file's records\n"},
  };
  const std::string clean = ReadFile(Image());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(Image(), clean);
    if (c.cutAt > 0) {
      ASSERT_EQ(OnPlayer({"put", "d.bin"}, ",wcut=" + std::to_string(c.cutAt)).status, 1);
    }
    // Block 0's map bytes of those blocks stored, its marker of the row not.
    for (int b = c.first; b <= c.last; ++b) Poke(Image(), 0, 0, b, "e");
    Outcome check = OnPlayer({"check"});
    Outcome repair = OnPlayer({"check", "--repair"});
    EXPECT_EQ(repair.out, check.out + c.plain);
    const bool broken = c.cutAt > 0;
    EXPECT_EQ(repair.status, broken ? 1 : 0) << repair.err;
    EXPECT_EQ(OnPlayer({"-q", "check"}).status, broken ? 1 : 0);
    if (!broken) continue;
    EXPECT_NE(repair.err.find("the directory was written but is not sound yet: block 249 stays "
                              "marked used for the files with a block missing: mpman recover -o "
                              "DIR copies what is left of them, then mpman check --repair "
                              "--free-unlisted frees them"),
              std::string::npos)
        << repair.err;
    Outcome freed = OnPlayer({"check", "--repair", "--free-unlisted"});
    EXPECT_EQ(freed.status, 0) << freed.err;
    EXPECT_NE(freed.out.find("freed block 249, which hold 1 file with a block missing, as "
                             "--free-unlisted asks\n"),
              std::string::npos)
        << freed.out;
    EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
  }
}

// An order whose block 0 was never stored leaves each moved row under the marker of the row
// that stood there, and the marker is what makes a row an MP3 file: check names it, and the
// repair gives each row the type its data blocks carry.
TEST_F(MpmanCheck, ARowLeftUnderTheOtherTypesMarkerIsFoundAndMended) {
  Outcome order = OnPlayer({"order", "3"}, ",wfail=0");
  ASSERT_EQ(order.status, 1) << order.err;
  Outcome check = OnPlayer({"check", "--json"});
  EXPECT_EQ(check.status, 1);
  for (const char* finding : {R"({"kind": "marker-type", "row": 1, "name": "c.mp3")",
                              R"({"kind": "marker-type", "row": 3, "name": "b.bin")"}) {
    EXPECT_NE(check.out.find(finding), std::string::npos) << finding << "\n" << check.out;
  }
  EXPECT_EQ(OnPlayer({"check", "--repair"}).status, 0);
  Outcome listed = OnPlayer({"ls", "--json"});
  for (const char* entry : {R"("name": "c.mp3", "size": 100, "type": "mp3")",
                            R"("name": "a.bin", "size": 20000, "type": "ext")",
                            R"("name": "b.bin", "size": 9000, "type": "ext")"}) {
    EXPECT_NE(listed.out.find(entry), std::string::npos) << entry << "\n" << listed.out;
  }
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
}

// rm, mv and order on a directory that is not sound keep the used blocks no row lists used
// (put refuses to write there at all), and say that the directory is still not sound: the
// file those blocks hold comes back whole with check --repair.
TEST_F(MpmanCheck, AWriteBesideBlocksNoFileListsKeepsThemAndSaysSo) {
  const std::string clean = ReadFile(Image());
  const std::string note =
      "; 1 block marked used that no file lists (block 251) stayed used, as it may hold a file "
      "whose row was lost or torn: mpman check --repair mends it, listing every file whose "
      "blocks are whole again\n";
  for (const std::vector<std::string>& job :
       {std::vector<std::string>{"mv", "3", "x.mp3"}, {"order", "3"}, {"rm", "3"}}) {
    SCOPED_TRACE(job.front());
    // b.bin's second word names a.bin's block 253: its own block 251 is held by no list.
    WriteFile(Image(), clean);
    Poke(Image(), 4, 0, 6, std::string("\x00\xFD", 2));
    Outcome run = OnPlayer(job);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("mpman: note: the directory is still not sound ("), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
    ASSERT_EQ(OnPlayer({"-q", "check", "--repair"}).status, 0);
    std::filesystem::remove_all(folder_ / "back");
    std::filesystem::create_directory(folder_ / "back");
    ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
    EXPECT_EQ(ReadFile(folder_ / "back/a.bin"), Pattern(20000, 1));
    EXPECT_EQ(ReadFile(folder_ / "back/b.bin"), Pattern(9000, 2));
    // On a sound directory nothing stays but the job's own, and nothing is noted.
    WriteFile(Image(), clean);
    run = OnPlayer(job);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("note:"), std::string::npos) << run.err;
  }
}

// Edits of a directory that is not sound free no block a file may still hold: a marker lost
// from block 0 (its file listed by no row, or the next file's row read at its place), a
// looping list, a block off the medium. Each edit leaves its blocks used, put stays refused,
// and check --repair then lists every file again with its bytes.
TEST_F(MpmanCheck, EditsOfAnUnsoundDirectoryFreeNoBlockAFileMayHold) {
  WriteFile(folder_ / "n.bin", Pattern(5000, 5));
  struct Case {
    const char* what;
    void (*apply)(const std::string& image);
    std::vector<std::string> job;
    std::vector<int> kept;           // blocks whose map byte must stay used
    std::vector<std::string> after;  // the files get --all copies once repaired
  };
  const Case kCases[] = {
      // c.mp3's marker lost: its blocks listed by no row.
      {"a lost marker, then mv",
       [](const std::string& image) { Poke(image, 0, 0, 6, "\xFF\xFF"); },
       {"mv", "1", "renamed.bin"},
       {250},
       {"renamed.bin", "b.bin", "c.mp3"}},
      {"a lost marker, then order",
       [](const std::string& image) { Poke(image, 0, 0, 6, "\xFF\xFF"); },
       {"order", "2"},
       {250},
       {"b.bin", "a.bin", "c.mp3"}},
      {"a lost marker, then rm",
       [](const std::string& image) { Poke(image, 0, 0, 6, "\xFF\xFF"); },
       {"rm", "1"},
       {250},
       {"b.bin", "c.mp3"}},
      // b.bin's marker lost on three files: row 2 reads b.bin's blocks under c.mp3's marker,
      // and c.mp3 has no row; rm 2 frees neither file.
      {"a middle marker lost, then rm of its row",
       [](const std::string& image) { Poke(image, 0, 0, 4, "\xFF\xFF"); },
       {"rm", "2"},
       {252, 251, 250},
       {"a.bin", "b.bin", "c.mp3"}},
      // a.bin's list names its first block where its third should be: block 253 is its
      // file's last, listed by no row.
      {"rm of a looping row",
       [](const std::string& image) { Poke(image, 2, 0, 8, std::string("\x00\xFF", 2)); },
       {"rm", "1"},
       {255, 254, 253},
       {"recovered-01.bin", "b.bin", "c.mp3"}},
      {"order of a looping row",
       [](const std::string& image) { Poke(image, 2, 0, 8, std::string("\x00\xFF", 2)); },
       {"order", "3"},
       {253},
       {"c.mp3", "a.bin", "b.bin"}},
      // b.bin's second word names a block past the medium's 256.
      {"a block off the medium, then mv",
       [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x03\x00", 2)); },
       {"mv", "1", "renamed.bin"},
       {251},
       {"renamed.bin", "b.bin", "c.mp3"}},
  };
  const std::string clean = ReadFile(Image());
  const std::vector<std::pair<std::string, std::string>> bytes = {
      {"a.bin", Pattern(20000, 1)},
      {"renamed.bin", Pattern(20000, 1)},
      {"recovered-01.bin", Pattern(20000, 1)},
      {"b.bin", Pattern(9000, 2)},
      {"c.mp3", Pattern(100, 3)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(Image(), clean);
    c.apply(Image());
    Outcome check = OnPlayer({"check"});
    EXPECT_EQ(check.status, 1);
    // The advice names no row for deletion: row 2 of the middle marker is b.bin, intact.
    EXPECT_EQ(check.err.find("delete the damaged"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("mpman check --repair mends it"), std::string::npos) << check.err;

    Outcome edit = OnPlayer(c.job);
    EXPECT_EQ(edit.status, 0) << edit.err;
    EXPECT_NE(edit.err.find("mpman: note: the directory is still not sound ("), std::string::npos)
        << edit.err;
    const std::string map = ReadFile(Image(), 512);
    for (int block : c.kept) {
      EXPECT_NE(static_cast<unsigned char>(map[block]), 0xFF) << "block " << block << " freed";
    }
    Outcome put = OnPlayer({"put", "n.bin"});
    EXPECT_EQ(put.status, 1);
    EXPECT_NE(put.err.find("mend the directory first with mpman check --repair"), std::string::npos)
        << put.err;

    Outcome repair = OnPlayer({"check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    ASSERT_EQ(OnPlayer({"-q", "put", "n.bin"}).status, 0);
    const std::string back = folder_ / "back";
    std::filesystem::remove_all(back);
    std::filesystem::create_directories(back);
    ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
    std::vector<std::string> want = c.after;
    want.push_back("n.bin");
    std::sort(want.begin(), want.end());
    std::vector<std::string> got;
    for (const auto& entry : std::filesystem::directory_iterator(back)) {
      got.push_back(entry.path().filename());
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    for (const auto& [name, content] : bytes) {
      if (std::filesystem::exists(back + "/" + name)) {
        EXPECT_EQ(ReadFile(back + "/" + name), content) << name;
      }
    }
  }
}

// An order cut between the second row's header block and its info block: row 2 lists
// a.bin's blocks under b.bin's info block. check finds it, and --repair gives no file
// another's name: b.bin keeps its own bytes, a.bin's come back under recover's name.
TEST_F(MpmanCheck, ATornOrderIsRepairedWithNoFileUnderAnothersName) {
  ASSERT_EQ(OnPlayer({"-q", "order", "2", "1"}, ",wcut=5").status, 1);
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 1);
  Outcome repair = OnPlayer({"check", "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.err;
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
  std::filesystem::create_directory(folder_ / "back");
  ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
  EXPECT_EQ(ReadFile(folder_ / "back/b.bin"), Pattern(9000, 2));
  EXPECT_EQ(ReadFile(folder_ / "back/c.mp3"), Pattern(100, 3));
  EXPECT_EQ(ReadFile(folder_ / "back/recovered-01.bin"), Pattern(20000, 1));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "back/a.bin"));
}

// An order, then a delete cut short after the first row's header block: row 1 lists a.bin's
// blocks under b.bin's info block, row 2 is a.bin. recover --all names a.bin's chain after the
// row whose size and type are its, not "name unknown".
TEST_F(MpmanCheck, RecoverNamesAMovedRowsChainAfterTheRowThatFitsIt) {
  ASSERT_EQ(OnPlayer({"-q", "order", "2", "1"}).status, 0);
  ASSERT_EQ(OnPlayer({"-q", "rm", "1"}, ",wcut=3").status, 1);
  Outcome recover = OnPlayer({"-q", "recover", "--all"});
  EXPECT_EQ(recover.status, 0) << recover.err;
  EXPECT_NE(recover.out.find("complete       20000       3  ext   a.bin (ls row 2)\n"),
            std::string::npos)
      << recover.out;
}

// put writes the directory with the map rebuilt from the lists it read, which frees what no
// readable list holds: on a damaged directory it is refused before the first block, the
// image left byte for byte, so that recover still finds what those blocks hold.
TEST_F(MpmanCheck, PutRefusesADirectoryThatIsNotSoundAndWritesNothing) {
  WriteFile(folder_ / "n.bin", Pattern(30000, 4));
  const std::string clean = ReadFile(Image());
  const std::string wayOut =
      "; nothing was stored; mend the directory first with mpman check --repair, which lists "
      "every file whose blocks are whole again; mpman check tells more\n";
  struct Case {
    const char* what;
    void (*apply)(const std::string& image);
    std::string err;
  };
  const Case kCases[] = {
      {"a.bin's marker zeroed: its entry hidden, c.mp3's blocks held by no list",
       [](const std::string& image) { Poke(image, 0, 0, 0, std::string(4, '\0')); },
       "mpman: the directory is not sound (block 250 is marked used but no file holds it; 4 more "
       "inconsistencies): storing now could overwrite a file that can still be recovered from "
       "those blocks" +
           wayOut},
      {"b.bin's list naming its block twice",
       [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFC", 2)); },
       "mpman: the directory is not sound (block 251 is marked used but no file holds it; 1 more "
       "inconsistency): storing now could overwrite a file that can still be recovered from "
       "those blocks" +
           wayOut},
      {"b.bin's size negative, no block astray",
       [](const std::string& image) { Poke(image, 5, 1, 512, "\xFF\xFF\xFF\xFB"); },
       "mpman: the directory is not sound (entry 2 'b.bin': a size of -5 bytes is impossible): "
       "storing now could overwrite the blocks of a file, "
       "as the map it writes is made from lists that are wrong" +
           wayOut},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(Image(), clean);
    c.apply(Image());
    const std::string damaged = ReadFile(Image());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"put", "n.bin"}, {"put", "--dry-run", "n.bin"}}) {
      Outcome put = OnPlayer(args);
      EXPECT_EQ(put.status, 1) << put.err;
      EXPECT_EQ(put.err, c.err);
      EXPECT_TRUE(ReadFile(Image()) == damaged);
    }
  }
  // The first case again: c.mp3, whose entry the zeroed marker hid, is still there to recover.
  WriteFile(Image(), clean);
  kCases[0].apply(Image());
  EXPECT_EQ(OnPlayer({"put", "n.bin"}).status, 1);
  Outcome recover = OnPlayer({"-q", "recover", "--all"});
  EXPECT_NE(recover.out.find("c.mp3"), std::string::npos) << recover.out;

  WriteFile(Image(), clean);
  Outcome put = OnPlayer({"-q", "put", "n.bin"});
  EXPECT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(put.err, "");
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
}

// b.bin's list names a.bin's block 254 in place of its own 251. rm of a.bin, cross-linked
// with b.bin, keeps the blocks its list names (one is b.bin's list's) and leaves b.bin's list
// sharing no block: only the blocks' own records show that get cannot deliver it, and check
// must not call it sound. check --repair then lists b.bin's whole chain, and a.bin's, which
// the delete of a damaged row did not free.
TEST_F(MpmanCheck, ARowWhoseBlockAnotherFilesDeleteLeftBehindIsNotSound) {
  Poke(Image(), 4, 0, 6, std::string("\x00\xFE", 2));
  ASSERT_EQ(OnPlayer({"-q", "rm", "1"}).status, 0);

  Outcome check = OnPlayer({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "block 251 is marked used but no file holds it\n"
            "block 253 is marked used but no file holds it\n"
            "block 255 is marked used but no file holds it\n"
            "entry 1 'b.bin': block 252's own record places it elsewhere (another file's block, "
            "or one no file holds)\n");
  EXPECT_NE(check.err.find("mpman: the directory is not sound: 4 inconsistencies (2 files); "
                           "mpman check --repair mends it"),
            std::string::npos)
      << check.err;

  Outcome get = OnPlayer({"-q", "get", "1"});
  EXPECT_EQ(get.status, 1);
  EXPECT_NE(get.err.find("file 'b.bin' lists block 252, whose own record places it elsewhere"),
            std::string::npos)
      << get.err;
  EXPECT_EQ(ReadFile(folder_ / "b.bin"), Pattern(9000, 2));  // the PC's own copy, untouched
  const std::string recoverFirst =
      "mpman: damaged files come back with mpman recover --all -o DIR, from their blocks' own "
      "records: run it before deleting a damaged row (mpman check tells what is wrong)\n";
  EXPECT_NE(get.err.find(recoverFirst), std::string::npos) << get.err;
  // Found while reading, the refusal says nothing of the rows after it: get --all goes on.
  std::filesystem::create_directory(folder_ / "all");
  Outcome all = OnPlayer({"-q", "get", "--all", "-o", "all"});
  EXPECT_EQ(all.status, 1);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "all/b.bin"));
  EXPECT_EQ(ReadFile(folder_ / "all/c.mp3"), Pattern(100, 3)) << all.err;
  EXPECT_NE(all.err.find("; not copied: b.bin (row 1, damaged)\n" + recoverFirst),
            std::string::npos)
      << all.err;

  Outcome repair = OnPlayer({"-q", "check", "--repair"});
  EXPECT_EQ(repair.status, 0) << repair.err;
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
  std::filesystem::create_directory(folder_ / "back");
  ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
  EXPECT_EQ(ReadFile(folder_ / "back/b.bin"), Pattern(9000, 2));
  EXPECT_EQ(ReadFile(folder_ / "back/c.mp3"), Pattern(100, 3));
  // a.bin's own info block now holds b.bin's row: it comes back under recover's name.
  EXPECT_EQ(ReadFile(folder_ / "back/recovered-01.bin"), Pattern(20000, 1));
}

// Ctrl-C while the blocks are read: nothing is said about soundness, and nothing is written.
TEST_F(MpmanCheck, CtrlCStopsTheCheckUndecided) {
  WriteFile(folder_ / "long.bin", Pattern(900000, 4));
  ASSERT_EQ(OnPlayer({"-q", "put", "long.bin"}).status, 0);
  const std::string before = ReadFile(Image());
  Child check({folder_.path(), {}, ""}, {"--port", "sim:player.img,busy=30000", "check"});
  ASSERT_TRUE(check.WaitForLine([](const std::string& line) {
    return line == "checking the directory and the files' blocks...";
  }));
  check.Signal(SIGINT);
  Outcome outcome = check.Finish();
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("mpman: check cancelled before it had read every file's blocks: "
                             "whether the directory is sound is not known; nothing was written\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("the directory is sound ("), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadFile(Image()), before);
}

TEST_F(MpmanCheck, ASoundPlayerPassesAndJsonSaysSo) {
  Outcome check = OnPlayer({"check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "");
  // In a log, the reading of the blocks has its lines as recover's scan has.
  EXPECT_EQ(check.err.find("checking the directory and the files' blocks...\n"
                           "checking the directory and the files' blocks: done in "),
            0u)
      << check.err;
  const std::string sound = "\nmpman: the directory is sound (3 files)\n";
  EXPECT_EQ(check.err.substr(check.err.size() - std::min(check.err.size(), sound.size())), sound);
  Outcome json = OnPlayer({"check", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "{\"sound\": true, \"files\": 3, \"findings\": [], \"total\": 0}\n");

  Poke(Image(), 4, 0, 6, std::string("\x00\xFD", 2));
  json = OnPlayer({"-q", "check", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(
      json.out,
      "{\"sound\": false, \"files\": 3, \"findings\": [\n"
      "  {\"kind\": \"cross-link\", \"row\": 1, \"name\": \"a.bin\", \"other_row\": 2, "
      "\"block\": 253, \"last_block\": 253, \"blocks\": 1, \"text\": \"entries 1 'a.bin' and "
      "2 'b.bin' share block 253 (1 block)\"},\n"
      "  {\"kind\": \"unowned-block\", \"row\": null, \"name\": null, \"other_row\": null, "
      "\"block\": 251, \"last_block\": 251, \"blocks\": 1, \"text\": \"block 251 is marked "
      "used but no file holds it\"},\n"
      "  {\"kind\": \"foreign-record\", \"row\": 2, \"name\": \"b.bin\", \"other_row\": null, "
      "\"block\": 252, \"last_block\": 252, \"blocks\": 1, \"text\": \"entry 2 'b.bin': block "
      "252's own record places it elsewhere (another file's block, or one no file holds)\"}\n"
      "], \"total\": 3}\n");
}

// A list sector erased (0xFFFF words, no block at all) is its row's fault alone
// (mpman_torn_rows_test.cpp); a player that cannot be read is told.
TEST_F(MpmanCheck, APlayerThatCannotBeReadIsTold) {
  Poke(Image(), 2, 0, 0, std::string(512, '\xFF'));
  Outcome check = OnPlayer({"-q", "check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out.rfind("entry 1 'a.bin': block 65535 lies beyond the medium's 256 blocks", 0),
            0u)
      << check.out;
  // No player at all: nothing was checked.
  Outcome absent = OnPlayer({"-q", "check"}, ",absent=1");
  EXPECT_EQ(absent.status, 8) << absent.err;
  // A player that stops answering within the read: the cable, not a recover that would read
  // the same player.
  Outcome silent = OnPlayer({"-q", "check"}, ",hsstop=3");
  EXPECT_EQ(silent.status, 8) << silent.err;
  EXPECT_NE(silent.err.find("(check the cable and the port's bidirectional mode)\n"),
            std::string::npos)
      << silent.err;
  EXPECT_EQ(silent.err.find("recover"), std::string::npos) << silent.err;
}

// check reads each block's record once, and each info block's sector 0. A glitch on the wire
// (one byte of one reading wrong, the flash right) in any field of any of these records is no
// finding: a record that misfits is read again, verified, before it becomes one. get reads
// verified throughout.
TEST_F(MpmanCheck, AByteReadWrongOnceMakesNoFinding) {
  const Outcome clean = OnPlayer({"check"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  // Of sector 0's 528 bytes, the record's: tag, index, previous, this block, next, bytes.
  const int kRecordBytes[] = {512, 517, 519, 521, 523, 525};
  for (int block = 250; block <= 255; ++block) {
    for (const int at : kRecordBytes) {
      const std::string fault =
          ",rwrong=" + std::to_string(block) + ",rwrongat=" + std::to_string(at);
      SCOPED_TRACE(fault);
      const Outcome check = OnPlayer({"check"}, fault);
      EXPECT_EQ(check.status, 0) << check.err;
      EXPECT_EQ(check.out, clean.out);
    }
  }
  // The info blocks' sector 0 too: its tag and the header, info and first block it names.
  for (const int block : {3, 5, 7}) {
    for (const int at : {512, 519, 521, 523}) {
      const std::string fault =
          ",rwrong=" + std::to_string(block) + ",rwrongat=" + std::to_string(at);
      SCOPED_TRACE(fault);
      const Outcome check = OnPlayer({"check"}, fault);
      EXPECT_EQ(check.status, 0) << check.err;
      EXPECT_EQ(check.out, clean.out);
    }
  }
  const Outcome get = OnPlayer({"-q", "get", "1", "-o", "."}, ",rwrong=254");
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(ReadFile(folder_ / "a.bin"), Pattern(20000, 1));
}

// A player that stops answering while the files' blocks are read (ls, which reads the
// directory alone, still gets through): a failed read is the cable's, and no finding.
TEST_F(MpmanCheck, APlayerThatStopsWhileTheBlocksAreReadIsTold) {
  // ls is 15 commands (the probe, block 0 twice, each row's header and info sector twice);
  // check then reads the 6 blocks' records, once each: commands 16 to 21.
  ASSERT_EQ(OnPlayer({"-q", "ls"}, ",failfrom=19").status, 0);
  Outcome blocks = OnPlayer({"-q", "check"}, ",failfrom=19");
  EXPECT_EQ(blocks.status, 8) << blocks.err;
  EXPECT_EQ(blocks.out, "");
  EXPECT_EQ(blocks.err,
            "mpman: cannot read the player: the player stopped answering (check the cable and the "
            "port's bidirectional mode)\n");
}

}  // namespace
}  // namespace mpman::cli::test
