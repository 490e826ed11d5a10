// Rows whose list and info block are of two files, or whose list names no block at all, as a
// power cut, swapped blocks or another writer leave them: check never calls them sound, get
// never writes one file's bytes under another's name, and the other rows still list, download
// and change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

constexpr long kBlockBytes = kSectorsPerBlock * kSectorBytes;

// Bytes into an image file: a block's sector data at offset (512 on: its spare bytes).
void Poke(const std::string& image, int block, int sector, int offset, const std::string& bytes) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(block * kBlockBytes + sector * kSectorBytes + offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of a block's sector from offset on, as Poke counts them.
std::string Peek(const std::string& image, int block, int sector, int offset, int length) {
  std::ifstream file(image, std::ios::binary);
  file.seekg(block * kBlockBytes + sector * kSectorBytes + offset);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  file.read(bytes.data(), length);
  return bytes;
}

using TornRows = MpmanProgram;

// order 2 1 cut by a power cut between the second row's header block and its info block: the
// row lists a.mp3's blocks under b.mp3's info block, so ls shows b.mp3 twice. Two sizes:
// 16,384 bytes fill b.mp3's blocks exactly, so the size cuts a.mp3's copy off after two
// whole blocks and only the empty last block's record (8,191 bytes, not 0) and the info
// block's first block tell; with two files of 20,000 bytes the sizes agree and the info block
// alone tells. The cut point is an access count of the whole job: should the job's accesses
// change, the precondition below fails, and a sweep of order's cuts finds the point again.
TEST_F(TornRows, ATornOrderIsNotSoundAndGetWritesNoFileUnderAnotherName) {
  struct Case {
    std::size_t aBytes, bBytes;
    long cut;
    const char* check;  // what check prints
  };
  const Case cases[] = {
      {24575, 16384, 193976,
       "entry 2 'b.mp3': its info block's record names blocks 4, 5 and 4092 as its header, info "
       "and first data block, where its list has 4, 5 and 4095\n"
       "entry 2 'b.mp3': block 4093's own record places it elsewhere (another file's block, or "
       "one no file holds)\n"},
      {20000, 20000, 193976,
       "entry 2 'b.mp3': its info block's record names blocks 4, 5 and 4092 as its header, info "
       "and first data block, where its list has 4, 5 and 4095\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.aBytes) + " and " + std::to_string(c.bBytes) + " bytes");
    std::filesystem::remove(Path("player.img"));
    std::filesystem::remove_all(Path("o"));
    std::filesystem::create_directory(Path("o"));
    const std::string a = Pattern(c.aBytes, 1), b = Pattern(c.bBytes, 2);
    Write("a.mp3", a);
    Write("b.mp3", b);
    ASSERT_EQ(OnPlayer({"-q", "put", "a.mp3", "b.mp3"}).status, 0);
    EXPECT_EQ(OnPlayer({"-q", "order", "2", "1"}, ",powercut=" + std::to_string(c.cut)).status, 1);
    Outcome ls = OnPlayer({"ls", "--json"});
    for (const char* row : {"1", "2"}) {
      ASSERT_NE(ls.out.find(std::string("{\"row\": ") + row +
                            ", \"name\": \"b.mp3\", \"size\": " + std::to_string(c.bBytes) + ","),
                std::string::npos)
          << "the cut did not leave the torn order:\n"
          << ls.out;
    }

    Outcome check = OnPlayer({"check"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_EQ(check.out, c.check);
    Outcome json = OnPlayer({"check", "--json"});
    EXPECT_NE(json.out.find("\"sound\": false"), std::string::npos) << json.out;

    // Row 1 is b.mp3's own; row 2 is refused, and nothing is written under its name.
    Outcome all = OnPlayer({"get", "--all", "-o", "o"});
    EXPECT_EQ(all.status, 1) << all.err;
    EXPECT_NE(all.err.find("mpman: cannot copy b.mp3: entry 2 ('b.mp3') has an info block that "
                           "does not match its list; b-2.mp3 was not written\n"),
              std::string::npos)
        << all.err;
    std::vector<std::string> copied;
    for (const auto& file : std::filesystem::directory_iterator(Path("o"))) {
      copied.push_back(file.path().filename());
      EXPECT_TRUE(ReadFile(file.path()) == b) << file.path();
    }
    EXPECT_EQ(copied, std::vector<std::string>{"b.mp3"});
    std::filesystem::remove_all(Path("o"));
    std::filesystem::create_directory(Path("o"));
    Outcome two = OnPlayer({"-q", "get", "2", "-o", "o"});
    EXPECT_EQ(two.status, 1) << two.err;
    EXPECT_TRUE(std::filesystem::is_empty(Path("o")));

    // The blocks are whole: recover --all brings a.mp3 back from them.
    std::filesystem::create_directory(Path("r"));
    ASSERT_EQ(OnPlayer({"-q", "recover", "--all", "-o", "r"}).status, 0);
    bool found = false;
    for (const auto& file : std::filesystem::directory_iterator(Path("r"))) {
      found = found || ReadFile(file.path()) == a;
    }
    EXPECT_TRUE(found) << "a.mp3 not recovered";
    std::filesystem::remove_all(Path("r"));
  }
}

// Two files of 5,000 bytes, a.txt in block 4095 and b.txt in 4094, whose info blocks' records
// or whose header lists' data words are swapped: each row lists one file's block under the
// other's name and size.
TEST_F(TornRows, SwappedInfoRecordsOrListWordsAreNotSound) {
  struct Case {
    const char* what;
    int sector, offset, length;  // of blocks 2 and 4, swapped
  };
  const Case cases[] = {
      {"info records", 0, 512, 16},
      {"header list data words", 0, 4, 2},
  };
  const std::string a = Pattern(5000, 3), b = Pattern(5000, 4);
  Write("a.txt", a);
  Write("b.txt", b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path("player.img"));
    std::filesystem::remove_all(Path("o"));
    std::filesystem::create_directory(Path("o"));
    ASSERT_EQ(OnPlayer({"-q", "put", "a.txt", "b.txt"}).status, 0);
    // Info records in the info blocks 3 and 5, list words in the header blocks 2 and 4.
    const int first = c.offset == 512 ? 3 : 2;
    const std::string image = Path("player.img");
    const std::string one = Peek(image, first, c.sector, c.offset, c.length);
    const std::string other = Peek(image, first + 2, c.sector, c.offset, c.length);
    Poke(image, first, c.sector, c.offset, other);
    Poke(image, first + 2, c.sector, c.offset, one);

    Outcome check = OnPlayer({"-q", "check", "--json"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_NE(check.out.find("\"sound\": false"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\"kind\": \"info-record\", \"row\": 1"), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("\"kind\": \"info-record\", \"row\": 2"), std::string::npos)
        << check.out;

    Outcome all = OnPlayer({"-q", "get", "--all", "-o", "o"});
    EXPECT_EQ(all.status, 1) << all.err;
    EXPECT_TRUE(std::filesystem::is_empty(Path("o"))) << all.err;
  }
}

// A row whose list names a block past the medium, or no block at all (a word of 8192 or more,
// as an erased header block's 0xFFFF): its own fault alone. ls lists every row, the sound ones
// download, the damaged one is deleted without a block another row holds, and check names it.
TEST_F(TornRows, AListWordPastTheMediumIsTheFaultOfItsRowAlone) {
  struct Case {
    const char* what;
    void (*apply)(const std::string& image);
    const char* check;  // its first line
  };
  const Case cases[] = {
      {"first list word 8192",
       [](const std::string& image) { Poke(image, 2, 0, 4, std::string("\x20\x00", 2)); },
       "entry 1 'a.bin': block 8192 lies beyond the medium's 4096 blocks (1 block)\n"},
      {"first list word 0xFFFF", [](const std::string& image) { Poke(image, 2, 0, 4, "\xFF\xFF"); },
       "entry 1 'a.bin': block 65535 lies beyond the medium's 4096 blocks (1 block)\n"},
      {"a block past the medium",
       [](const std::string& image) { Poke(image, 2, 0, 6, "\x13\x88"); },
       "entry 1 'a.bin': block 5000 lies beyond the medium's 4096 blocks (1 block)\n"},
      {"an erased list sector",
       [](const std::string& image) { Poke(image, 2, 0, 0, std::string(512, '\xFF')); },
       "entry 1 'a.bin': block 65535 lies beyond the medium's 4096 blocks (254 blocks)\n"},
      {"an erased header block",
       [](const std::string& image) {
         for (int s = 0; s < kSectorsPerBlock; ++s) Poke(image, 2, s, 0, std::string(512, '\xFF'));
       },
       "entry 1 'a.bin': block 65535 lies beyond the medium's 4096 blocks (4094 blocks)\n"},
  };
  const std::string files[] = {Pattern(20000, 5), Pattern(9000, 6), Pattern(100, 7)};
  Write("a.bin", files[0]);
  Write("b.bin", files[1]);
  Write("c.mp3", files[2]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path("player.img"));
    ASSERT_EQ(OnPlayer({"-q", "put", "a.bin", "b.bin", "c.mp3"}).status, 0);
    c.apply(Path("player.img"));

    Outcome ls = OnPlayer({"ls", "--json"});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.out.find("{\"row\": 1, \"name\": \"a.bin\", \"size\": 20000, \"type\": \"ext\", "
                          "\"blocks\": 3, \"sound\": false}"),
              std::string::npos)
        << ls.out;
    EXPECT_NE(ls.out.find("\"row\": 2, \"name\": \"b.bin\""), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("\"row\": 3, \"name\": \"c.mp3\""), std::string::npos) << ls.out;

    std::filesystem::remove(Path("b.bin"));
    std::filesystem::remove(Path("c.mp3"));
    Outcome get = OnPlayer({"-q", "get", "2", "3"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(Read("b.bin") == files[1]);
    EXPECT_TRUE(Read("c.mp3") == files[2]);
    EXPECT_EQ(OnPlayer({"-q", "get", "1", "-o", "."}).status, 1);

    Outcome check = OnPlayer({"-q", "check"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_EQ(check.out.substr(0, std::string(c.check).size()), c.check) << check.out;

    // rm takes the damaged row, but not its blocks: its list cannot tell them from a whole
    // file's (a.bin's, here), and the directory is said to be still not sound.
    Outcome rm = OnPlayer({"-q", "rm", "1"});
    EXPECT_EQ(rm.status, 0) << rm.err;
    EXPECT_NE(rm.err.find("note: the directory is still not sound"), std::string::npos) << rm.err;
    EXPECT_EQ(OnPlayer({"-q", "check"}).status, 1);
    // check --repair lists a.bin's whole file again (under recover's name: b.bin's row now
    // stands in its info block), and the directory is sound.
    Outcome repair = OnPlayer({"-q", "check", "--repair"});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    Outcome after = OnPlayer({"-q", "check"});
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    std::filesystem::remove(Path("b.bin"));
    std::filesystem::remove(Path("c.mp3"));
    std::filesystem::remove_all(Path("o"));
    std::filesystem::create_directory(Path("o"));
    EXPECT_EQ(OnPlayer({"-q", "get", "--all", "-o", "o"}).status, 0);
    EXPECT_TRUE(Read("o/b.bin") == files[1]);
    EXPECT_TRUE(Read("o/c.mp3") == files[2]);
    EXPECT_TRUE(Read("o/recovered-01.bin") == files[0]);
    Write("b.bin", files[1]);
    Write("c.mp3", files[2]);
  }
}

// Another writer's directory with a gap before its last row's marker: the rows before the gap
// list and download, the row after it is damaged (its header and info blocks follow from its
// place in the order, and those lie erased in the gap), and check names it.
TEST_F(TornRows, AMarkerAfterAGapIsTheFaultOfItsRowAlone) {
  const std::string files[] = {Pattern(20000, 8), Pattern(9000, 9), Pattern(100, 10)};
  Write("a.bin", files[0]);
  Write("b.bin", files[1]);
  Write("c.mp3", files[2]);
  ASSERT_EQ(OnPlayer({"-q", "put", "a.bin", "b.bin", "c.mp3"}).status, 0);
  const std::string image = Path("player.img");
  // c.mp3's header and info block move from 6 and 7 to 8 and 9, its marker with them; 6 and 7
  // are erased.
  for (int s = 0; s < kSectorsPerBlock; ++s) {
    for (int block : {6, 7}) {
      const std::string sector = Peek(image, block, s, 0, kSectorBytes);
      Poke(image, block + 2, s, 0, sector);
      Poke(image, block, s, 0, std::string(kSectorBytes, '\xFF'));
    }
  }
  Poke(image, 8, 0, 0, std::string("\x00\x08\x00\x09", 4));
  Poke(image, 0, 0, 6, "\xFF\xFFMm");

  Outcome ls = OnPlayer({"ls", "--json"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_NE(ls.out.find("\"row\": 3, "), std::string::npos) << ls.out;
  std::filesystem::remove(Path("a.bin"));
  std::filesystem::remove(Path("b.bin"));
  EXPECT_EQ(OnPlayer({"-q", "get", "1", "2"}).status, 0);
  EXPECT_TRUE(Read("a.bin") == files[0]);
  EXPECT_TRUE(Read("b.bin") == files[1]);
  Outcome check = OnPlayer({"-q", "check"});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_NE(check.out.find("its marker stands at block 8, not at its header block 6"),
            std::string::npos)
      << check.out;
}

}  // namespace
}  // namespace mpman::cli::test
