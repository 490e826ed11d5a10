// mpman serve as a program: on its ways out (whatever ends it, its temporary folder goes with
// it, staged files and folders inside included), and the page it carries.
#include <httplib.h>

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

// The page's files are built into the program: what it serves is each file of web/page/ byte
// for byte, whatever folder it runs in.
TEST_F(MpmanProgram, ServeServesThePageFilesAsTheyStandInTheSources) {
  Child serve({folder_.path(), {}, ""},
              {"--port", "sim:player.img", "serve", "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(serve.WaitForOutput(" (Ctrl-C stops)"));
  const std::string& line = serve.output();
  const std::size_t at = line.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line;
  const std::size_t colon = at + std::string("http://127.0.0.1:").size();
  const int port = std::stoi(line.substr(colon));
  const std::size_t token = line.find("?token=", colon);
  ASSERT_NE(token, std::string::npos) << line;
  const std::string secret = line.substr(token + 7, 32);

  httplib::Client client("127.0.0.1", port);
  client.set_default_headers({{"Cookie", std::string("mpman_token=") + secret}});
  const struct {
    const char* path;
    const char* file;
    const char* type;
  } files[] = {{"/", "index.html", "text/html; charset=utf-8"},
               {"/page.css", "page.css", "text/css; charset=utf-8"},
               {"/page.js", "page.js", "text/javascript; charset=utf-8"}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    auto answer = client.Get(file.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), file.type);
    const std::string source = ReadFile(std::string(MPMAN_SOURCE_DIR) + "/web/page/" + file.file);
    ASSERT_FALSE(source.empty());
    EXPECT_TRUE(answer->body == source) << "differs from web/page/" << file.file;
  }
  // Nothing else is there to be had, not even a file of the same folder.
  EXPECT_EQ(client.Get("/CMakeLists.txt")->status, 404);
  EXPECT_EQ(client.Get("/page/index.html")->status, 404);
  serve.Signal(SIGINT);
  EXPECT_EQ(serve.Finish().status, 0);
}

}  // namespace
}  // namespace mpman::cli::test
