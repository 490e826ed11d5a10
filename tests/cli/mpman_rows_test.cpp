// Two files of one name on the player (uploaded from two folders): mpman get and rm take the
// entry of the row given, not the first entry of that name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/program_support.h"

namespace mpman::cli::test {
namespace {

TEST(MpmanRows, TwoFilesOfOneNameAreTakenByTheirRows) {
  TempFolder folder;
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--quiet", "--port", "sim:player.img"});
    return test::Run({folder.path(), {}, ""}, args);
  };
  for (const char* from : {"a", "b", "out2"}) std::filesystem::create_directories(folder / from);
  WriteFile(folder / "a/notes.txt", "from a");
  WriteFile(folder / "b/notes.txt", "from folder b");
  ASSERT_EQ(run({"put", "a/notes.txt", "b/notes.txt"}).status, 0);

  // Row 2 is the second notes.txt whichever rows a get takes, as get --all names it.
  ASSERT_EQ(run({"get", "2", "-o", "out2"}).status, 0);
  EXPECT_EQ(ReadFile(folder / "out2/notes-2.txt"), "from folder b");
  EXPECT_FALSE(std::filesystem::exists(folder / "out2/notes.txt"));

  Outcome rm = run({"rm", "1"});
  ASSERT_EQ(rm.status, 0) << rm.err;
  Outcome ls = run({"ls"});
  EXPECT_NE(ls.out.find(" 1  13  ext  notes.txt"), std::string::npos) << ls.out;
  std::filesystem::remove(folder / "out2/notes.txt");
  ASSERT_EQ(run({"get", "1", "-o", "out2"}).status, 0);
  EXPECT_EQ(ReadFile(folder / "out2/notes.txt"), "from folder b");
}

}  // namespace
}  // namespace mpman::cli::test
