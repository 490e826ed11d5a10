// mpman serve on its ways out: whatever ends it, its temporary folder goes with it, staged
// files and folders inside included.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

struct WayOut {
  const char* name;
  int signal;
  int status;
  const char* err;  // the whole of stderr, or null when it is not the point
};

TEST_F(MpmanProgram, ServeRemovesItsTemporaryFolderOnEveryWayOut) {
  const WayOut ways[] = {
      // No job runs, so a first Ctrl-C stops the server at once and says no more.
      {"Ctrl-C", SIGINT, 0, "mpman: stopping the server\nmpman: stopped serving sim:player.img\n"},
      {"SIGTERM", SIGTERM, 128 + SIGTERM, ""},
      {"SIGHUP", SIGHUP, 128 + SIGHUP, ""},
  };
  const std::string tmp = Path("tmp");
  // The image made beforehand, so that its creation is no line of the server's.
  ASSERT_EQ(OnPlayer({"-q", "ls"}).status, 0);
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    std::filesystem::create_directory(tmp);
    Child serve({folder_.path(), {"TMPDIR=" + tmp}, ""},
                {"--port", "sim:player.img", "serve", "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(serve.WaitForOutput(" is at http://127.0.0.1:"));
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(tmp)) made.push_back(entry);
    ASSERT_EQ(made.size(), 1u);
    // What an upload under way and a staged download leave in it.
    WriteFile((made[0] / "upload-1-0").string(), Pattern(20000, 1));
    std::filesystem::create_directory(made[0] / "staging");
    WriteFile((made[0] / "staging" / "song.mp3").string(), "part");

    serve.Signal(way.signal);
    const Outcome outcome = serve.Finish();
    EXPECT_EQ(outcome.status, way.status) << outcome.err;
    EXPECT_EQ(outcome.err, way.err);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << made[0];
    std::filesystem::remove_all(tmp);
  }
}

}  // namespace
}  // namespace mpman::cli::test
