// mpman serve as a program: on its ways out (whatever ends it, its temporary folder goes with
// it, staged files and folders inside included), and the page it carries.
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/mpman_fixture.h"
#include "tests/cli/serve_support.h"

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
      // Told from outside: it says so, then quits at once.
      {"SIGTERM", SIGTERM, 128 + SIGTERM, "mpman: stopping the server: it was sent SIGTERM\n"},
      {"SIGHUP", SIGHUP, 128 + SIGHUP,
       "mpman: stopping the server: its terminal closed (SIGHUP)\n"},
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

// An address that cannot be listened on is told as what is wrong with it, before anything is
// made or touched.
TEST_F(MpmanProgram, ServeTellsWhyItCannotListen) {
  const struct {
    const char* listen;
    int status;
    const char* words;
  } cases[] = {
      {"999.1.1.1:80", 2, "mpman: --listen: '999.1.1.1' is no IP address; give this machine's own"},
      {"player.example:80", 2, "mpman: --listen: 'player.example' is no IP address"},
      {"192.0.2.1:8080", 1,
       "mpman: cannot listen on 192.0.2.1:8080: no interface of this machine has that address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listen);
    const Outcome outcome = Mpman({"--port", "sim:player.img", "serve", "--listen", c.listen});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.err.find(c.words), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(Path("player.img")));
  }
}

// The page's files are built into the program: what it serves is each file of web/page/ byte
// for byte, whatever folder it runs in.
TEST_F(MpmanProgram, ServeServesThePageFilesAsTheyStandInTheSources) {
  ServedProgram serve(folder_.path(), "player.img");
  ASSERT_TRUE(serve.ok());
  auto client = serve.Client();
  const struct {
    const char* path;
    const char* file;
    const char* type;
  } files[] = {{"/", "index.html", "text/html; charset=utf-8"},
               {"/page.css", "page.css", "text/css; charset=utf-8"},
               {"/page.js", "page.js", "text/javascript; charset=utf-8"}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    auto answer = client->Get(file.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), file.type);
    const std::string source = ReadFile(std::string(MPMAN_SOURCE_DIR) + "/web/page/" + file.file);
    ASSERT_FALSE(source.empty());
    EXPECT_TRUE(answer->body == source) << "differs from web/page/" << file.file;
  }
  // Nothing else is there to be had, not even a file of the same folder.
  EXPECT_EQ(client->Get("/CMakeLists.txt")->status, 404);
  EXPECT_EQ(client->Get("/page/index.html")->status, 404);
  EXPECT_EQ(serve.Stop().status, 0);
}

// Between jobs the server holds nothing of the player: mpman itself may read and change it
// while the page waits, and the page's next job works on what mpman left.
TEST_F(MpmanProgram, ServeGivesThePlayerBackBetweenJobs) {
  Write("first.mp3", Pattern(20000, 1));
  Write("second.mp3", Pattern(30000, 2));
  ASSERT_EQ(Mpman({"-q", "--port", "sim:player.img", "put", "first.mp3"}).status, 0);
  ServedProgram serve(folder_.path(), "player.img");
  ASSERT_TRUE(serve.ok());
  auto client = serve.Client();
  ASSERT_EQ(client->Get("/api/state")->status, 200);

  const Outcome listed = Mpman({"--port", "sim:player.img", "ls"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("first.mp3"), std::string::npos) << listed.out;
  EXPECT_DONE(Mpman({"-q", "--port", "sim:player.img", "put", "second.mp3"}));

  // The page's next job, whichever, reads the player as mpman left it: row 2 is there, with
  // the file mpman stored.
  auto renamed = client->Post(
      "/api/rename", R"({"row":{"row":2,"name":"second.mp3","size":30000},"name":"later.mp3"})",
      "application/json");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->status, 200) << renamed->body;
  EXPECT_EQ(nlohmann::json::parse(renamed->body)["message"],
            "renamed row 2, second.mp3, to later.mp3");
  const Outcome after = Mpman({"--port", "sim:player.img", "ls"});
  EXPECT_NE(after.out.find("later.mp3"), std::string::npos) << after.out;
  EXPECT_EQ(serve.Stop().status, 0);
}

// Each write job replaces the image file; none of them may leave a handle behind, or a server
// under a low limit of open files stops working after a few dozen jobs.
TEST_F(MpmanProgram, ServeRunsTwoHundredWriteJobsUnderSixtyFourOpenFiles) {
  Write("start.mp3", Pattern(9000, 3));
  ASSERT_EQ(Mpman({"-q", "--port", "sim:player.img", "put", "start.mp3"}).status, 0);
  ServedProgram serve(folder_.path(), "player.img", 64);
  ASSERT_TRUE(serve.ok());
  auto client = serve.Client();
  ASSERT_EQ(client->Get("/api/state")->status, 200);
  // Counted once the server has let go of whatever a connection closed just now held: the same
  // figure three times in a row, 100 ms apart.
  auto settled = [&serve] {
    std::size_t last = serve.OpenHandles();
    for (int same = 0, i = 0; same < 2 && i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::size_t now = serve.OpenHandles();
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return last;
  };
  const std::size_t before = settled();

  const std::string bytes = Pattern(5000, 4);
  int jobs = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // An upload: the list, then the file's bytes.
    auto reserved = client->Post(
        "/api/upload",
        R"({"files":[{"name":"new.mp3","size":)" + std::to_string(bytes.size()) + "}]}",
        "application/json");
    ASSERT_TRUE(reserved);
    ASSERT_EQ(reserved->status, 200) << reserved->body;
    const std::string job = std::to_string(nlohmann::json::parse(reserved->body)["job"].get<int>());
    auto sent = client->Put("/api/upload/" + job + "/0", bytes, "application/octet-stream");
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 200) << sent->body;
    // Each row as the page would show it by then: the upload's file last, then first.
    auto renamed = client->Post(
        "/api/rename", R"({"row":{"row":2,"name":"new.mp3","size":5000},"name":"renamed.mp3"})",
        "application/json");
    ASSERT_TRUE(renamed);
    ASSERT_EQ(renamed->status, 200) << renamed->body;
    auto ordered =
        client->Post("/api/order", R"({"rows":[{"row":2,"name":"renamed.mp3","size":5000}]})",
                     "application/json");
    ASSERT_TRUE(ordered);
    ASSERT_EQ(ordered->status, 200) << ordered->body;
    auto deleted =
        client->Post("/api/delete", R"({"rows":[{"row":1,"name":"renamed.mp3","size":5000}]})",
                     "application/json");
    ASSERT_TRUE(deleted);
    ASSERT_EQ(deleted->status, 200) << deleted->body;
    jobs += 4;
  }
  EXPECT_EQ(jobs, 200);
  ASSERT_EQ(client->Get("/api/state")->status, 200);
  // A handle that leaked stays; one of a connection closed just now goes.
  EXPECT_EQ(settled(), before);
  const Outcome listed = Mpman({"--port", "sim:player.img", "ls"});
  EXPECT_NE(listed.out.find("start.mp3"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("renamed.mp3"), std::string::npos) << listed.out;
  EXPECT_EQ(serve.Stop().status, 0);
}

}  // namespace
}  // namespace mpman::cli::test
