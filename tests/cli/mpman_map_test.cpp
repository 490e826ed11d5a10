// mpman map on a small player (256 blocks) with files, a bad block, a deletion and a
// cross-link made on purpose: the grid's cells as exact text, and the SVG read back by an XML
// parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/program_support.h"

namespace mpman::cli::test {
namespace {

constexpr long kBlockBytes = 16 * 528;

class MpmanMap : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(folder_ / "a.mp3", Pattern(20000, 1));  // 3 blocks: 255, 254, 253
    WriteFile(folder_ / "b.txt", Pattern(30000, 2));  // 4 blocks: 252 to 249, deleted
    WriteFile(folder_ / "c.mp3", Pattern(9000, 3));   // 2 blocks: 248, 247
    ASSERT_EQ(OnPlayer({"-q", "put", "a.mp3", "b.txt", "c.mp3"}, ",blocks=256,bad=200").status, 0);
    ASSERT_EQ(OnPlayer({"-q", "rm", "2"}).status, 0);
    // c.mp3 (now row 2, header block 4) lists a.mp3's block 254 where its own 247 stood.
    std::fstream image(folder_ / "player.img", std::ios::in | std::ios::out | std::ios::binary);
    image.seekp(4 * kBlockBytes + 3 * 2);
    image.write("\x00\xFE", 2);
  }
  Outcome OnPlayer(std::vector<std::string> args, const std::string& simOptions = "") {
    args.insert(args.begin(), {"--port", "sim:player.img" + simOptions});
    return test::Run({folder_.path(), {}, ""}, args);
  }

  TempFolder folder_;
};

TEST_F(MpmanMap, TheGridShowsEveryBlockAsTheDirectoryHasIt) {
  Outcome map = OnPlayer({"map"});
  ASSERT_EQ(map.status, 0) << map.err;
  // Block 200 bad; block 254 listed by both files; c.mp3's own second block 247 by none;
  // the deleted file's blocks are free.
  EXPECT_EQ(map.out,
            "MPMan player: 256 blocks of 8192 bytes (2 MB), 2 files, 120 blocks free, 1 bad\n"
            "  0 ================================================================\n"
            " 64 ================================================================\n"
            "128 ==..............................................................\n"
            "192 ........#..............................................?2....1!1\n"
            "  .  free\n"
            "  =  directory area (blocks 0 to 129)\n"
            "  #  bad\n"
            "  ?  orphaned: marked used, listed by no file\n"
            "  !  cross-linked: listed by two files\n"
            "  1  row 1: a.mp3 (20000 bytes, 3 blocks)\n"
            "  2  row 2: c.mp3 (9000 bytes, 2 blocks)\n");
}

TEST_F(MpmanMap, TheSvgIsValidXmlWithACellPerBlockATitleAndALegend) {
  Outcome map = OnPlayer({"map", "--svg", "player.svg"});
  ASSERT_EQ(map.status, 0) << map.err;
  EXPECT_EQ(map.out, "");
  EXPECT_NE(map.err.find("mpman: wrote the map of 256 blocks to player.svg"), std::string::npos);
  // "-": the same picture on the standard output, and no file of that name.
  Outcome piped = OnPlayer({"map", "--svg", "-"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, ReadFile(folder_ / "player.svg"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "-"));

  // Parsed by Python's XML parser: the root, the title, the squares (one per block and one
  // per legend line), and the characters drawn in them.
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "n = '{http://www.w3.org/2000/svg}'\n"
      "root = E.parse(sys.argv[1]).getroot()\n"
      "print(root.tag == n + 'svg', root.find(n + 'title').text)\n"
      "print(len(root.findall('.//' + n + 'rect')) - 1)\n"
      "print(''.join(t.text for t in root.iter(n + 'text') if t.text and len(t.text) == 1))\n"
      "print([t.text for t in root.iter(n + 'text') if t.text and t.text.startswith('row ')])\n";
  WriteFile(folder_ / "check.py", script);
  const std::string command =
      "python3 '" + (folder_ / "check.py") + "' '" + (folder_ / "player.svg") + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string parsed;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) parsed.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << parsed;
  EXPECT_EQ(parsed,
            "True MPMan player: 256 blocks of 8192 bytes (2 MB), 2 files, 120 blocks free, 1 bad\n"
            // 256 blocks and 7 legend squares
            "263\n"
            // Block numbers of lines (0) then the cells' characters in block order, then the
            // legend's: the bad block, the orphan, the two cross-links, rows 2 and 1.
            "0#?21!1#?!12\n"
            "['row 1: a.mp3 (20000 bytes, 3 blocks)', 'row 2: c.mp3 (9000 bytes, 2 blocks)']\n");
}

TEST_F(MpmanMap, OnATerminalTheSameCellsAreColoured) {
  const Outcome plain = OnPlayer({"map"});
  Outcome terminal =
      test::RunOnTerminal({folder_.path(), {}, ""}, {"--port", "sim:player.img", "map"}, "", "");
  ASSERT_EQ(terminal.status, 0) << terminal.out;
  EXPECT_NE(terminal.out.find("\x1b[1;97;41m!"), std::string::npos) << "the cross-link in red";
  // The terminal turns each line end into CR LF.
  std::string shown = std::regex_replace(terminal.out, std::regex("\x1b\\[[0-9;]*m|\r"), "");
  EXPECT_EQ(shown, plain.out);
  Outcome noColour = test::RunOnTerminal({folder_.path(), {"NO_COLOR=1"}, ""},
                                         {"--port", "sim:player.img", "map"}, "", "");
  EXPECT_EQ(noColour.out.find('\x1b'), std::string::npos);
}

TEST_F(MpmanMap, HelpAndFailures) {
  Outcome help = OnPlayer({"map", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: mpman map [OPTIONS]"), std::string::npos) << help.out;
  Outcome unwritable = OnPlayer({"map", "--svg", "no-such-folder/player.svg"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err,
            "mpman: cannot write no-such-folder/player.svg: No such file or directory\n");
}

}  // namespace
}  // namespace mpman::cli::test
