// mpman's help texts fit a terminal of 80 columns, and say what an option takes without
// CLI11's notation; WrapLines, which lays them out, keeps rows, paragraphs and headings.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/help_format.h"
#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

TEST(WrapLines, BreaksLongLinesWhereTheTextGoesOn) {
  struct Case {
    const char* what;
    std::string text;
    std::string wrapped;
  };
  const std::vector<Case> cases = {
      {"a short line stays", "short line\n  row  text", "short line\n  row  text"},
      {"a paragraph broken by hand is joined again",
       "one two three four five six seven\neight nine",
       "one two three four\nfive six seven eight\nnine"},
      {"a sentence or heading that follows is not joined",
       "one two three four five six seven\nExample: x",
       "one two three four\nfive six seven\nExample: x"},
      {"the next row is not joined", "  a   one two three four five\n  b   five",
       "  a   one two three\n      four five\n  b   five"},
      {"a word longer than the line stays whole", "tiny averyveryverylongword end",
       "tiny\naveryveryverylongword\nend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WrapLines(c.text, 20), c.wrapped);
  }
  EXPECT_EQ(WrapLines("one two three four five\nsix", 20, false), "one two three four\nfive\nsix");
  // A row goes on under its text (at a column left of the middle).
  EXPECT_EQ(WrapLines("  --opt    one two three four five six seven eight", 30),
            "  --opt    one two three four\n           five six seven\n           eight");
}

// Every help, mpman's own and each command's: within 80 columns, no CLI11 notation, and the
// list of commands checked is the one mpman --help shows.
TEST_F(MpmanProgram, EveryHelpFitsEightyColumns) {
  const std::vector<std::string> commands = {"",      "put",   "ls",      "get", "rm",
                                             "init",  "ports", "recover", "map", "check",
                                             "order", "mv",    "serve",   "help"};
  const Outcome main = Mpman({"--help"});
  ASSERT_EQ(main.status, 0);
  std::istringstream listed(main.out.substr(main.out.find("Subcommands:")));
  std::string line;
  std::getline(listed, line);
  while (std::getline(listed, line) && !line.empty()) {
    if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;  // a description's continuation
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    EXPECT_NE(std::find(commands.begin(), commands.end(), name), commands.end()) << name;
  }
  for (const std::string& command : commands) {
    SCOPED_TRACE(command.empty() ? "mpman" : command);
    const Outcome help = command.empty() ? main : Mpman({command, "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    std::istringstream text(help.out);
    int number = 0;
    while (std::getline(text, line)) {
      ++number;
      std::size_t columns = 0;  // characters, not bytes
      for (unsigned char byte : line) columns += (byte & 0xC0) != 0x80;
      EXPECT_LE(columns, kHelpColumns) << "line " << number << ": " << line;
    }
    EXPECT_GT(number, 5);
    EXPECT_EQ(help.out.find("Needs:"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("Excludes:"), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace mpman::cli::test
