// The progress as users read it: in a log (stderr no terminal) one line when a file begins
// and one when it is done, with its bytes and rate; on a terminal one line in place that adds
// the rate and, for several files, "file n of m" and an estimate for all of them.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST_F(MpmanProgram, LogProgressIsALineAtEachFilesBeginningAndEnd) {
  Write("a.bin", Pattern(400000, 1));
  Write("b.bin", Pattern(20000, 2));
  Outcome put = OnPlayer({"put", "a.bin", "b.bin"});
  EXPECT_DONE(put);
  // A new image is told before anything else.
  const std::string created = "mpman: created a new simulated player player.img\n";
  ASSERT_EQ(put.err.rfind(created, 0), 0u) << put.err;
  const std::vector<std::string> lines = LinesOf(put.err.substr(created.size()));
  ASSERT_EQ(lines.size(), 5u) << put.err;
  EXPECT_EQ(lines[0], "a.bin: file 1 of 2, 400,000 bytes (400.0 kB)");
  const std::regex done(
      R"(a\.bin: done, 400,000 bytes \(400\.0 kB\) in [0-9]+:[0-9]{2} \([0-9,.]+ (B|kB|MB)/s\))");
  EXPECT_TRUE(std::regex_match(lines[1], done)) << lines[1];
  EXPECT_EQ(lines[2], "b.bin: file 2 of 2, 20,000 bytes (20.0 kB)");
  EXPECT_EQ(lines[3].rfind("b.bin: done, 20,000 bytes (20.0 kB) in ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("mpman: stored 2 files, 420,000 bytes (420.0 kB); ", 0), 0u);

  // A failed file gets no end line: the failure is its end. (A second a.bin is told first.)
  Outcome failed = OnPlayer({"put", "a.bin"}, ",wfault=1");
  EXPECT_EQ(failed.status, 1);
  const std::vector<std::string> failedLines = LinesOf(failed.err);
  ASSERT_EQ(failedLines.size(), 3u) << failed.err;
  EXPECT_EQ(failedLines[0].rfind("mpman: warning: row 3 will be another file named a.bin", 0), 0u);
  EXPECT_EQ(failedLines[1], "a.bin: 400,000 bytes (400.0 kB)");
  EXPECT_EQ(failedLines[2].rfind("mpman: cannot store a.bin: ", 0), 0u) << failedLines[2];

  std::filesystem::create_directory(Path("out"));
  Outcome get = OnPlayer({"get", "--all", "-o", "out"});
  EXPECT_DONE(get);
  const std::vector<std::string> getLines = LinesOf(get.err);
  ASSERT_EQ(getLines.size(), 5u) << get.err;
  EXPECT_EQ(getLines[0], "a.bin: file 1 of 2, 400,000 bytes (400.0 kB)");
  EXPECT_EQ(getLines[1].rfind("a.bin: done, 400,000 bytes (400.0 kB) in ", 0), 0u);
  EXPECT_EQ(getLines[3].rfind("b.bin: done, 20,000 bytes (20.0 kB) in ", 0), 0u);

  // Every file of a block or more is told with its rate, however fast; a smaller one without.
  Write("c.txt", "abc");
  Outcome small = OnPlayer({"put", "c.txt"});
  EXPECT_DONE(small);
  const std::vector<std::string> smallLines = LinesOf(small.err);
  ASSERT_EQ(smallLines.size(), 3u) << small.err;
  EXPECT_TRUE(std::regex_match(smallLines[1], std::regex(R"(c\.txt: done, 3 bytes in 0:0[0-9])")))
      << smallLines[1];
}

TEST_F(MpmanProgram, TerminalProgressAddsTheRateAndTheFileCount) {
  Write("a.bin", Pattern(2 * 1048576, 3));
  Write("b.bin", Pattern(400000, 4));
  // With the real clock, so that the rate has time to show.
  Outcome live =
      RunOnTerminal({folder_.path(), {"MPMAN_TEST_CLOCK="}, ""},
                    {"--port", "sim:player.img,busy=50", "put", "a.bin", "b.bin"}, "", "");
  EXPECT_EQ(live.status, 0) << live.out;
  EXPECT_NE(live.out.find("  file 1 of 2"), std::string::npos) << live.out;
  EXPECT_NE(live.out.find("  file 2 of 2"), std::string::npos) << live.out;
  const std::regex rate(R"(file 2 of 2  [0-9,.]+ (B|kB|MB)/s  all ~[0-9]+:[0-9]{2} left)");
  EXPECT_TRUE(std::regex_search(live.out, rate)) << live.out;
  // No line of its own per file on a terminal: they are for logs.
  EXPECT_EQ(live.out.find("a.bin: done"), std::string::npos) << live.out;
}

}  // namespace
}  // namespace mpman::cli::test
