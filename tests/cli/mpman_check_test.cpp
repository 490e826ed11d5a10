// Players damaged on purpose, one fault each, and the answer each gets from mpman ls, get, rm
// and check; then the same-name case through rm and get, and check on a sound player.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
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
  const char* totals;   // the line of ls after its rows, a note on stderr
  const char* refusal;  // why get 2 is refused
  const char* check;    // what check prints
};

class DamagedPlayer : public MpmanCheck, public testing::WithParamInterface<Damage> {};

const Damage kDamages[] = {
    {"loop", [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFC", 2)); },
     " 2   9000  ext  b.bin",
     "3 files, 20,100 bytes (20.1 kB) not counting the 1 damaged file; room for one more file of "
     "up to 991,231 bytes (991.2 kB)",
     "entry 2 ('b.bin') lists block 252 twice, delete it to repair the player",
     "entry 2 'b.bin': block 252 listed twice (1 block listed again)\n"
     "block 251 is marked used but no file holds it\n"},
    {"cross-link",
     [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFD", 2)); },
     " 2   9000  ext  b.bin",
     "3 files, 100 bytes not counting the 2 damaged files; room for one more file of up to "
     "991,231 bytes (991.2 kB)",
     "entry 2 ('b.bin') shares block 253 with entry 1, delete it to repair the player",
     "entries 1 'a.bin' and 2 'b.bin' share block 253 (1 block)\n"
     "block 251 is marked used but no file holds it\n"
     // Of the two, b.bin's is the list that its blocks' records do not follow.
     "entry 2 'b.bin': block 252's own record places it elsewhere (another file's block, or one "
     "no file holds)\n"},
    {"negative size", [](const std::string& image) { Poke(image, 5, 1, 512, "\xFF\xFF\xFF\xFB"); },
     " 2     -5  ext  b.bin",
     "3 files, 20,100 bytes (20.1 kB) not counting the 1 damaged file; room for one more file of "
     "up to 983,039 bytes (983.0 kB)",
     "entry 2 ('b.bin') has an impossible size of -5 bytes, delete it to repair the player",
     "entry 2 'b.bin': a size of -5 bytes is impossible\n"},
    // A size far beyond what two blocks hold: no 2,147.5 MB on a player of 2 MB.
    {"size beyond its blocks",
     [](const std::string& image) { Poke(image, 5, 1, 512, "\x7F\xFF\xFF\xFF"); },
     " 2  2147483647  ext  b.bin",
     "3 files, 20,100 bytes (20.1 kB) not counting the 1 damaged file; room for one more file of "
     "up to 983,039 bytes (983.0 kB)",
     "entry 2 ('b.bin') lists 2 blocks for 2147483647 bytes, delete it to repair the player",
     "entry 2 'b.bin': 2 blocks listed for 2147483647 bytes\n"},
    // An info block a power cut left erased, as the old write order could.
    {"erased info block",
     [](const std::string& image) {
       for (int s = 0; s < 16; ++s) Poke(image, 5, s, 512, std::string(16, '\xFF'));
     },
     nullptr, nullptr, nullptr, nullptr},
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
  // The way out is the damaged row's delete, which the rm below shows mends it, not an init.
  EXPECT_NE(check.err.find("(get, or recover --all for what get refuses), then delete the damaged "
                           "row"),
            std::string::npos)
      << check.err;
  EXPECT_EQ(check.err.find("init"), std::string::npos) << check.err;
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

// What a directory write cut short leaves, made by hand on a.bin, b.bin, c.mp3: check names
// --repair, --dry-run writes nothing, and --repair leaves a sound directory whose every row
// downloads byte for byte; what no interrupted write leaves is refused, the player untouched.
TEST_F(MpmanCheck, RepairFinishesWhatAnInterruptedWriteLeftAndNothingElse) {
  struct Case {
    const char* what;
    void (*apply)(const std::string& image);
    std::string did;                 // what --repair prints after the findings; "" refused
    std::vector<std::string> after;  // the names listed after the repair
    // The whole file the freed blocks hold, as the plain --repair names it in its refusal:
    // the repair is then run with --free-unlisted. Empty when they hold none.
    std::string whole = {};
  };
  const Case kCases[] = {
      // The delete of b.bin moved c.mp3's list into row 2; the power went before row 2's info
      // block and block 0 were written.
      {"a delete cut short",
       [](const std::string& image) {
         std::string bytes = ReadFile(image);
         bytes.replace(4 * kBlockBytes, kBlockBytes, bytes, 6 * kBlockBytes, kBlockBytes);
         WriteFile(image, bytes);
         Poke(image, 4, 0, 0, std::string("\x00\x04\x00\x05", 4));
       },
       "removed row 2 'b.bin': its list is that of row 3 'c.mp3', left by a delete that was cut "
       "short\n"
       "freed 2 blocks from 251 to 252, marked used but listed by no row (a delete's or an "
       "upload's blocks); until a put reuses them mpman recover still finds what they hold\n"
       "they held whole, freed as --free-unlisted asks: recovered-01.bin (9,000 bytes)\n",
       {"a.bin", "c.mp3"},
       // Named as recover names it: row 2 still stands, its info block describes c.mp3.
       "recovered-01.bin (9,000 bytes)"},
      // Block 0's write was cut before the sector that marks c.mp3's block.
      {"a row whose block is marked free",
       [](const std::string& image) { Poke(image, 0, 0, 250, "\xFF"); },
       "marked block 250 used in block 0's map: listed (row 3 'c.mp3' first) but marked free, "
       "so that a put would have overwritten them\n",
       {"a.bin", "b.bin", "c.mp3"}},
      // A row that moved under the MP3 marker of the row before it, block 0 not yet written.
      {"a row under the other type's marker",
       [](const std::string& image) { Poke(image, 0, 0, 2, "Mm"); },
       "set row 1 'a.bin' to a file other than MP3, as the map marks its data blocks: a "
       "directory write cut short left it under the marker of an MP3 file\n",
       {"a.bin", "b.bin", "c.mp3"}},
      // The same delete, and a.bin's list naming its first block again: not what a write
      // leaves, so nothing is mended.
      {"a delete cut short beside a loop is refused",
       [](const std::string& image) {
         std::string bytes = ReadFile(image);
         bytes.replace(4 * kBlockBytes, kBlockBytes, bytes, 6 * kBlockBytes, kBlockBytes);
         WriteFile(image, bytes);
         Poke(image, 4, 0, 0, std::string("\x00\x04\x00\x05", 4));
         Poke(image, 2, 0, 6, std::string("\x00\xFF", 2));
       },
       "",
       {}},
      {"a loop is refused",
       [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFC", 2)); },
       "",
       {}},
      {"a cross-link is refused",
       [](const std::string& image) { Poke(image, 4, 0, 6, std::string("\x00\xFD", 2)); },
       "",
       {}},
  };
  const std::string clean = ReadFile(Image());
  const std::vector<std::string> bytes = {Pattern(20000, 1), Pattern(9000, 2), Pattern(100, 3)};
  const std::vector<std::string> names = {"a.bin", "b.bin", "c.mp3"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(Image(), clean);
    c.apply(Image());
    const std::string damaged = ReadFile(Image());

    Outcome check = OnPlayer({"check"});
    EXPECT_EQ(check.status, 1);
    const bool repairable = !c.did.empty();
    EXPECT_EQ(check.err.find("mpman check --repair finishes") != std::string::npos, repairable)
        << check.err;
    std::vector<std::string> repairArgs = {"check", "--repair"};
    if (!c.whole.empty()) {
      // Blocks that hold a whole file are kept until it was copied: a delete cut short and an
      // order cut short leave the same rows.
      for (const std::vector<std::string>& args :
           {repairArgs, std::vector<std::string>{"check", "--repair", "--dry-run"}}) {
        Outcome kept = OnPlayer(args);
        EXPECT_EQ(kept.status, 1);
        EXPECT_EQ(kept.out, check.out);
        EXPECT_NE(kept.err.find("hold a whole file, " + c.whole + ":"), std::string::npos)
            << kept.err;
        EXPECT_EQ(ReadFile(Image()), damaged) << "a refused repair wrote";
      }
      repairArgs.push_back("--free-unlisted");
    }
    std::vector<std::string> dryArgs = repairArgs;
    dryArgs.push_back("--dry-run");
    Outcome dry = OnPlayer(dryArgs);
    EXPECT_EQ(dry.status, 1);
    // With --json stdout keeps to the report; the steps go to stderr.
    dryArgs.insert(dryArgs.begin() + 1, "--json");
    Outcome json = OnPlayer(dryArgs);
    Outcome plainJson = OnPlayer({"check", "--json"});
    EXPECT_EQ(ReadFile(Image()), damaged) << "--dry-run wrote";

    Outcome repair = OnPlayer(repairArgs);
    if (!repairable) {
      EXPECT_EQ(repair.status, 1);
      EXPECT_NE(repair.err.find("--repair mends only what a directory write cut short leaves"),
                std::string::npos)
          << repair.err;
      EXPECT_EQ(ReadFile(Image()), damaged) << "a refused repair wrote";
      continue;
    }
    // --dry-run says the same lines with what it would do at their start.
    std::string would;
    for (std::size_t at = 0; at < c.did.size();) {
      const std::size_t end = c.did.find('\n', at) + 1;
      std::string line = c.did.substr(at, end - at);
      const std::size_t space = line.find(' ');
      const std::string verb = line.substr(0, space);
      if (verb == "they") {
        line.replace(0, std::string("they held").size(), "they hold");
      } else {
        line.replace(0, space,
                     verb == "removed" ? "would remove"
                     : verb == "freed" ? "would free"
                     : verb == "set"   ? "would set"
                                       : "would mark");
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
    const std::string back = folder_ / "back";
    std::filesystem::remove_all(back);
    std::filesystem::create_directories(back);
    ASSERT_EQ(OnPlayer({"-q", "get", "--all", "-o", "back"}).status, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool listed = std::find(c.after.begin(), c.after.end(), names[i]) != c.after.end();
      EXPECT_EQ(std::filesystem::exists(back + "/" + names[i]), listed) << names[i];
      if (listed) {
        EXPECT_EQ(ReadFile(back + "/" + names[i]), bytes[i]) << names[i];
      }
    }
  }
}

// An order cut short leaves the rows a delete cut short does: one list repeated, and a file's
// blocks marked used and listed by no row. Here that file was never deleted, so --repair keeps
// its blocks and names it until recover has copied it; --free-unlisted then finishes. A block
// 0 whose marker of c.mp3 was lost is the same shape without a write.
TEST_F(MpmanCheck, RepairKeepsBlocksHoldingAWholeFileUntilItIsCopied) {
  struct Case {
    const char* what;
    std::vector<std::string> damage;  // an order cut short, or none
    int row;                          // the marker cleared by hand, or 0
    std::string whole;                // the file's name, as recover names it
    std::string named;                // and as the repair names it, with its size
    std::string bytes;
    std::vector<std::string> after;  // ls's names once repaired
  };
  const Case kCases[] = {
      // Row 1 already rewritten as b.bin when the power went; a.bin's row was nowhere yet.
      {"an order cut short",
       {"order", "2", "3", "1"},
       0,
       "recovered-01.bin",
       "recovered-01.bin (20,000 bytes)",
       Pattern(20000, 1),
       {"b.bin", "c.mp3"}},
      {"a marker lost from block 0",
       {},
       3,
       "c.mp3",
       "c.mp3 (100 bytes)",
       Pattern(100, 3),
       {"a.bin", "b.bin"}},
  };
  const std::string clean = ReadFile(Image());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(Image(), clean);
    if (!c.damage.empty()) {
      ASSERT_EQ(OnPlayer(c.damage, ",wcut=4").status, 1);
    }
    if (c.row > 0) Poke(Image(), 0, 0, 2 * c.row, "\xFF\xFF");
    const std::string damaged = ReadFile(Image());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--repair"},
          std::vector<std::string>{"check", "--repair", "--dry-run"}}) {
      Outcome kept = OnPlayer(args);
      EXPECT_EQ(kept.status, 1) << kept.err;
      EXPECT_NE(kept.err.find("--repair would free blocks that no row lists and that hold a "
                              "whole file, " +
                              c.named + ": "),
                std::string::npos)
          << kept.err;
      EXPECT_NE(kept.err.find("Nothing was changed: copy it first with mpman recover -o DIR"),
                std::string::npos)
          << kept.err;
      EXPECT_NE(kept.err.find("then mpman check --repair --free-unlisted finishes"),
                std::string::npos)
          << kept.err;
      EXPECT_EQ(kept.out.find("would free"), std::string::npos) << kept.out;
      EXPECT_EQ(ReadFile(Image()), damaged) << "a refused repair wrote";
    }

    const std::string saved = folder_ / "saved";
    std::filesystem::remove_all(saved);
    std::filesystem::create_directories(saved);
    Outcome recover = OnPlayer({"-q", "recover", "-o", "saved"});
    EXPECT_EQ(recover.status, 0) << recover.err;
    EXPECT_EQ(ReadFile(saved + "/" + c.whole), c.bytes);

    Outcome repair = OnPlayer({"check", "--repair", "--free-unlisted"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    EXPECT_NE(repair.out.find("they held whole, freed as --free-unlisted asks: " + c.named + "\n"),
              std::string::npos)
        << repair.out;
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
    EXPECT_EQ(got, c.after);
  }

  Outcome alone = OnPlayer({"check", "--free-unlisted"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--free-unlisted requires --repair"), std::string::npos) << alone.err;
}

// What an upload cut short leaves in blocks marked used (a chain that stops before the file's
// end, or blocks with no record at all) is no file the player has to keep: the new file is
// still on the PC, and --repair frees them without --free-unlisted.
TEST_F(MpmanCheck, RepairFreesBlocksHoldingNoWholeFile) {
  WriteFile(folder_ / "d.bin", Pattern(20000, 4));
  struct Case {
    const char* what;
    int cutAt;  // d.bin's upload cut at this block's write, or 0 for none
    int first, last;
  };
  const Case kCases[] = {
      // d.bin gets 249, 248, 247: only 249 is written, its record naming 248 next.
      {"a chain cut short", 248, 247, 249},
      // Blocks never written.
      {"blocks holding no record", 0, 240, 241},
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
    Outcome repair = OnPlayer({"check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    EXPECT_NE(repair.out.find("freed " + std::to_string(c.last - c.first + 1) + " blocks from " +
                              std::to_string(c.first) + " to " + std::to_string(c.last) +
                              ", marked used but listed by no row"),
              std::string::npos)
        << repair.out;
    EXPECT_EQ(repair.out.find("whole"), std::string::npos) << repair.out;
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

// rm, mv and order write the map rebuilt from the lists as put does, freeing the used blocks
// no list holds; they are not refused for it, as rm of the damaged row is the mend, but they
// say which blocks went free and how their bytes still come back.
TEST_F(MpmanCheck, AWriteBesideBlocksNoFileHoldsSaysItFreedThem) {
  const std::string clean = ReadFile(Image());
  const std::string note =
      "mpman: note: the directory was not sound: its write freed 1 block marked used that no "
      "file held (block 251); until a put reuses it, mpman recover --all finds what it holds\n";
  for (const std::vector<std::string>& job :
       {std::vector<std::string>{"mv", "3", "x.mp3"}, {"order", "3"}, {"rm", "3"}}) {
    SCOPED_TRACE(job.front());
    // b.bin's second word names a.bin's block 253: its own block 251 is held by no list.
    WriteFile(Image(), clean);
    Poke(Image(), 4, 0, 6, std::string("\x00\xFD", 2));
    Outcome run = OnPlayer(job);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
    Outcome recover = OnPlayer({"-q", "recover", "--all"});
    EXPECT_NE(recover.out.find("complete        9000       2  ext"), std::string::npos)
        << recover.out;
    // On a sound directory nothing goes free but the job's own.
    WriteFile(Image(), clean);
    run = OnPlayer(job);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("note:"), std::string::npos) << run.err;
  }
}

// put writes the directory with the map rebuilt from the lists it read, which frees what no
// readable list holds: on a damaged directory it is refused before the first block, the
// image left byte for byte, so that recover still finds what those blocks hold.
TEST_F(MpmanCheck, PutRefusesADirectoryThatIsNotSoundAndWritesNothing) {
  WriteFile(folder_ / "n.bin", Pattern(30000, 4));
  const std::string clean = ReadFile(Image());
  const std::string wayOut =
      "; nothing was stored; copy what you need first with mpman recover --all, then mend the "
      "directory with mpman check --repair (or mpman rm ROW of the damaged row); mpman check "
      "tells more\n";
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

// b.bin's list names a.bin's block 254 in place of its own 251. rm of a.bin frees only what
// no other row holds and leaves 254 to b.bin, whose list no longer shares a block: only the
// blocks' own records show that get cannot deliver it, and check must not call it sound.
TEST_F(MpmanCheck, ARowWhoseBlockAnotherFilesDeleteLeftBehindIsNotSound) {
  Poke(Image(), 4, 0, 6, std::string("\x00\xFE", 2));
  ASSERT_EQ(OnPlayer({"-q", "rm", "1"}).status, 0);
  const std::string after = ReadFile(Image());

  Outcome check = OnPlayer({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "entry 1 'b.bin': block 252's own record places it elsewhere (another file's block, "
            "or one no file holds)\n");
  EXPECT_NE(check.err.find("mpman: the directory is not sound: 1 inconsistency (2 files); copy "
                           "what you need first (get, or recover --all for what get refuses), "
                           "then delete the damaged row 1 (mpman rm ROW) and check again\n"),
            std::string::npos)
      << check.err;

  Outcome repair = OnPlayer({"-q", "check", "--repair"});
  EXPECT_EQ(repair.status, 1);
  EXPECT_NE(repair.err.find("--repair mends only what a directory write cut short leaves, and row "
                            "1 lists a block whose own record places it elsewhere: "),
            std::string::npos)
      << repair.err;
  EXPECT_EQ(ReadFile(Image()), after) << "--repair wrote";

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

  // The advice holds: recover --all finds b.bin whole from its records, and once its row is
  // gone the directory is sound.
  std::filesystem::create_directory(folder_ / "back");
  ASSERT_EQ(OnPlayer({"-q", "recover", "--all", "-o", "back"}).status, 0);
  EXPECT_EQ(ReadFile(folder_ / "back/b.bin"), Pattern(9000, 2));
  ASSERT_EQ(OnPlayer({"-q", "rm", "1"}).status, 0);
  EXPECT_EQ(OnPlayer({"-q", "check"}).status, 0);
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
