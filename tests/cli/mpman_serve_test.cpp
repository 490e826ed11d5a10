// mpman serve on a simulated player: every endpoint's job and its refusals, the player left
// byte for byte as the same job through mpman leaves it, a player that does not answer or
// stops answering mid-job, and a thousand hostile requests that change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "host/port_provider.h"
#include "host/step_clock.h"
#include "tests/cli/mpman_fixture.h"
#include "tests/cli/serve_support.h"
#include "web/serve_session_player.h"

namespace mpman::cli::test {
namespace {

// Runs the server inside the test process, on a simulated player whose image lies in the test's
// folder; mpman itself, where a test compares the two, runs as a separate program on an image of
// the same folder. A test calls Serve first, since the request helpers go through rig_. Before a
// second Serve it resets rig_, because player_ is replaced while the old server would still be
// built on it.
class ServeOnPlayer : public MpmanProgram {
 protected:
  // Starts the server on image (a file in the test's folder) with the simulator's options.
  void Serve(const std::string& image = "player.img", const std::string& options = "") {
    // The server shares the test's working directory, so it opens the image by its full path. The
    // short name passed to MakeSessionPlayer below is the one that appears in messages, which lets
    // them match mpman's, run in the folder with "sim:player.img".
    port_ = "sim:" + Path(image) + options;
    // The callback reads port_ when the player is opened, after Serve has returned, so the port
    // string has to be a member and not a local.
    player_ = web::MakeSessionPlayer(
        [this](bool, std::string*) { return ports_.OpenPort(port_.c_str(), 0x378); }, 0x378, clock_,
        "sim:" + image + options);
    // Built last, since the server works on *player_.
    rig_ = std::make_unique<ServerRig>(*player_);
  }
  // Stops the server before problems_ is looked at, so that no request can still add to it. A test
  // that provokes faults on purpose clears problems_ itself. The message is evaluated on failure
  // alone, so front() is not called on an empty list.
  void TearDown() override {
    rig_.reset();
    EXPECT_TRUE(problems_.empty()) << problems_.front();
  }

  std::unique_ptr<httplib::Client> Client() { return rig_->Client(); }
  // Sends the body as application/json, the type the server asks of the page's jobs; other types
  // get 415 in TheDoorRefusesWhatNoRequestOfThePageSends.
  Reply Post(const std::string& path, const nlohmann::json& body) {
    return Keep(Client()->Post(path.c_str(), body.dump(), "application/json"));
  }
  Reply Get(const std::string& path) { return Keep(Client()->Get(path.c_str())); }

  // The page's upload: the list, then each file's bytes; the last answer.
  Reply Upload(const std::vector<std::pair<std::string, std::string>>& files) {
    // Takes the two steps of an upload. The reservation's answer holds the job number, and each
    // file then goes to /api/upload/<job>/<index>, with the index counted from 0 in the order of
    // the list.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, bytes] : files)
      list.push_back({{"name", name}, {"size", bytes.size()}});
    Reply reserved = Post("/api/upload", {{"files", list}});
    // A refused reservation has no job to send bytes to, so its answer is the result. Callers can
    // thus expect a status such as 413 from Upload whichever step refused.
    if (reserved.status != 200) return reserved;
    const std::string job = std::to_string(reserved.json["job"].get<std::uint64_t>());
    Reply last;
    for (std::size_t i = 0; i < files.size(); ++i) {
      last = Keep(Client()->Put(("/api/upload/" + job + "/" + std::to_string(i)).c_str(),
                                files[i].second, "application/octet-stream"));
      // Stops at the first file refused, so the caller sees that refusal and not the answer to a
      // later file. When all go through, the last file's answer is the one that tells the job's
      // outcome.
      if (last.status != 200) break;
    }
    return last;
  }
  // Rows as the page sends them: each with the name and size the listing shows in it (a row
  // the listing does not hold gets a name no file has).
  nlohmann::json Shown(const std::vector<int>& rows) {
    // Reads the listing once for all rows asked. It is copied out because the Reply is a
    // temporary. Where the listing is null, as with a player that does not answer, the loop finds
    // no entries and the rows keep their placeholder.
    const nlohmann::json entries = Get("/api/state").json["listing"]["entries"];
    nlohmann::json shown = nlohmann::json::array();
    for (int row : rows) {
      // Starts as a row that matches no file and is replaced when the listing has that position.
      // The result keeps the order asked: on the starting image Shown({3, 1}) gives song.mp3 with
      // 900000 bytes, then intro.mp3 with 30000.
      nlohmann::json item = {{"row", row}, {"name", "not-shown"}, {"size", 0}};
      for (const nlohmann::json& entry : entries) {
        if (entry["position"] == row)
          item = {{"row", row}, {"name", entry["name"]}, {"size", entry["size"]}};
      }
      shown.push_back(item);
    }
    return shown;
  }
  // A rename names one row as an object, where delete and order take an array of them.
  nlohmann::json ShownRow(int row) { return Shown({row})[0]; }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // Held in a variable because a range-for over a member of a temporary Reply would outlive it.
    // Being const, its lookups do not create missing keys, so the state must hold a listing here;
    // a null one makes the JSON library throw.
    const Reply state = Get("/api/state");
    for (const nlohmann::json& entry : state.json["listing"]["entries"]) {
      names.push_back(entry["name"]);
    }
    return names;
  }

  // Collects what the port provider reports through either of its callbacks. It is declared ahead
  // of ports_, whose callbacks write to it, so it is made first and destroyed last.
  std::vector<std::string> problems_;
  host::HostPortProvider ports_{[this](const std::string& p) { problems_.push_back(p); },
                                [this](const std::string& p) { problems_.push_back(p); },
                                folder_.path(), nullptr};
  host::StepClock clock_;
  std::string port_;
  std::unique_ptr<web::ServePlayer> player_;
  // Declared after player_, so that it is destroyed before the player it serves even where a test
  // ends early.
  std::unique_ptr<ServerRig> rig_;
};

// The sizes of these three files return as literals in the tests: 30000 + 12 + 900000 = 930012
// bytes. A change here has to be carried through the expected messages and rows.
const std::string kIntro = Pattern(30000, 1);
const std::string kNotes = Pattern(12, 2);
const std::string kSong = Pattern(900000, 3);

// One job told twice: as the page's request and as mpman's arguments. The arguments leave out -q
// and --port, which the loops add for the image at hand. The request may be called only after
// Serve, as it goes through the running server.
struct SameJob {
  const char* what;
  std::function<Reply()> serve;
  std::vector<std::string> mpman;
};

// Starts each test from the same three files, in rows 1 to 3: intro.mp3, notes.txt, song.mp3. The
// image is written once by mpman in SetUp and copied by Fresh, so two copies are equal to the byte
// before a job runs on them.
class ServeJobs : public ServeOnPlayer {
 protected:
  void SetUp() override {
    Write("intro.mp3", kIntro);
    Write("notes.txt", kNotes);
    Write("song.mp3", kSong);
    // A fatal failure in SetUp keeps the test's body from running, so no test goes on without its
    // starting image.
    ASSERT_EQ(Mpman({"-q", "--port", "sim:start.img", "put", "intro.mp3", "notes.txt", "song.mp3"})
                  .status,
              0);
  }
  void Fresh(const std::string& image) {
    // The loops reuse their image names, and copy_file reports an error for a target that exists
    // unless told to overwrite. Any server on the old image must be gone by then.
    std::filesystem::copy_file(Path("start.img"), Path(image),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

// Runs each job on two equal copies, one through the server and one through mpman, and compares
// the whole images. Any difference in block choice, directory or spare bytes shows, without the
// test knowing the format.
TEST_F(ServeJobs, EveryJobLeavesThePlayerAsTheSameJobThroughMpman) {
  Write("a.mp3", Pattern(50000, 7));
  Write("b.txt", Pattern(9000, 8));
  const std::vector<SameJob> jobs = {
      {"upload",
       [this] {
         return Upload({{"a.mp3", Read("a.mp3")}, {"b.txt", Read("b.txt")}});
       },
       {"put", "a.mp3", "b.txt"}},
      {"delete",
       [this] {
         // The page names the rows as 3, 1 and mpman as 1,3; the images must come out equal all
         // the same. In the order job below the sequence is the point, and both sides give 3
         // first.
         return Post("/api/delete", {{"rows", Shown({3, 1})}});
       },
       {"rm", "1,3"}},
      {"rename",
       [this] {
         return Post("/api/rename", {{"row", ShownRow(2)}, {"name", "readme.txt"}});
       },
       {"mv", "2", "readme.txt"}},
      {"order",
       [this] {
         return Post("/api/order", {{"rows", Shown({3, 1})}});
       },
       {"order", "3", "1"}},
      {"init",
       [this] {
         return Post("/api/init", {{"erase", true}});
       },
       {"init", "--yes"}},
  };
  for (const SameJob& job : jobs) {
    SCOPED_TRACE(job.what);
    Fresh("served.img");
    Fresh("commanded.img");
    Serve("served.img");
    Reply reply = job.serve();
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["outcome"], "done") << reply.body;
    // Stops the server first, so that the image read below is what it finally left.
    rig_.reset();
    std::vector<std::string> args = {"-q", "--port", "sim:commanded.img"};
    args.insert(args.end(), job.mpman.begin(), job.mpman.end());
    EXPECT_DONE(Mpman(args));
    EXPECT_TRUE(Read("served.img") == Read("commanded.img")) << "the images differ";
  }
}

// One row is removed beforehand, so the map and the check are taken of a player with a deleted
// file on it. The mpman commands run before the server starts and read the image in the state the
// server then finds.
TEST_F(ServeJobs, TheMapAndTheCheckAreThoseOfMpman) {
  Fresh("player.img");
  ASSERT_EQ(Mpman({"-q", "--port", "sim:player.img", "rm", "2"}).status, 0);
  ASSERT_EQ(Mpman({"-q", "--port", "sim:player.img", "map", "--svg", "map.svg"}).status, 0);
  Outcome check = Mpman({"--port", "sim:player.img", "check", "--json"});
  ASSERT_EQ(check.status, 0) << check.err;
  Serve();
  Reply map = Get("/api/map");
  EXPECT_EQ(map.status, 200);
  // The SVG has to match in full; a failure prints its first 300 characters, not the whole
  // drawing.
  EXPECT_TRUE(map.body == Read("map.svg")) << map.body.substr(0, 300);
  Reply found = Get("/api/check");
  EXPECT_EQ(found.json["report"]["sound"], true);
  EXPECT_EQ(found.json["report"]["total"], nlohmann::json::parse(check.out)["total"]);
}

// One session in which every step builds on the one before, so the order of the steps matters. The
// rows go from intro, notes, song to intro, song by the delete, to opening, song by the rename,
// and to song, opening by the order.
TEST_F(ServeJobs, EachJobAnswersInMpmansWords) {
  Fresh("player.img");
  Serve();
  EXPECT_EQ(Names(), (std::vector<std::string>{"intro.mp3", "notes.txt", "song.mp3"}));
  const nlohmann::json listing = Get("/api/state").json["listing"];
  // Index 2 is position 3, since positions count from 1. The 110 blocks follow from the size:
  // 900000 / 8192 is 109.9, rounded up.
  EXPECT_EQ(listing["entries"][2], (nlohmann::json{{"position", 3},
                                                   {"name", "song.mp3"},
                                                   {"size", 900000},
                                                   {"type", "mp3"},
                                                   {"blocks", 110},
                                                   {"sound", true},
                                                   {"fault", ""}}));
  EXPECT_EQ(listing["file_bytes"], 930012);

  // Download: the bytes, under the stored name.
  Reply song = Get("/api/download/3");
  EXPECT_EQ(song.status, 200);
  EXPECT_TRUE(song.body == kSong);

  // The innermost braces make an object and the pair around it an array of one, as the list of
  // files must be. A preflight asks whether files would fit: 40,000,000 bytes do not, and one
  // sentence naming the file says so.
  Reply preflight = Post("/api/preflight", {{"files", {{{"name", "x.mp3"}, {"size", 40000000}}}}});
  EXPECT_EQ(preflight.json["fits"], false);
  ASSERT_EQ(preflight.json["words"].size(), 1u);
  EXPECT_NE(preflight.json["words"][0].get<std::string>().find("x.mp3"), std::string::npos)
      << preflight.body;

  Reply deleted = Post("/api/delete", {{"rows", Shown({2})}});
  EXPECT_EQ(deleted.json["message"], "deleted 1 file from the player: notes.txt");
  Reply renamed = Post("/api/rename", {{"row", ShownRow(1)}, {"name", "opening.mp3"}});
  EXPECT_EQ(renamed.json["message"], "renamed row 1, intro.mp3, to opening.mp3");
  // Naming row 2 alone moves it to the front, and the row not named follows it.
  Reply ordered = Post("/api/order", {{"rows", Shown({2})}});
  EXPECT_EQ(ordered.json["message"], "new order: 1 song.mp3, 2 opening.mp3");
  EXPECT_EQ(Names(), (std::vector<std::string>{"song.mp3", "opening.mp3"}));

  Reply check = Get("/api/check");
  EXPECT_EQ(check.json["report"]["sound"], true) << check.body;
  Reply map = Get("/api/map");
  EXPECT_EQ(map.status, 200);
  // Neither changes what the page shows.
  EXPECT_EQ(Names(), (std::vector<std::string>{"song.mp3", "opening.mp3"}));

  // The deleted file is found again and comes back whole.
  Reply found = Get("/api/recover");
  ASSERT_EQ(found.status, 200) << found.body;
  // Fatal, because the lines below index the first file found.
  ASSERT_EQ(found.json["files"].size(), 1u) << found.body;
  EXPECT_EQ(found.json["files"][0]["bytes"], kNotes.size());
  // The number comes from the list just read. Without a list read before it the same request is
  // refused, which the next test checks.
  Reply back = Get("/api/recover/1");
  EXPECT_EQ(back.status, 200);
  EXPECT_TRUE(back.body == kNotes);

  Reply init = Post("/api/init", {{"erase", true}});
  // The two files left are 30,000 + 900,000 = 930,000 bytes; the 12 bytes of the deleted notes.txt
  // are not counted.
  EXPECT_EQ(
      init.json["message"],
      "the player is initialized: erased 2 files, 930,000 bytes (930.0 kB); its memory is empty");
  EXPECT_TRUE(Names().empty());
  // Looks into the server's own folder while the server still runs, since it is the jobs that must
  // leave no download or recovered file there, not the shutdown that clears them.
  EXPECT_TRUE(rig_->FolderContents().empty());
}

// All cases run against one server and one image. The image is compared once at the end, so a
// single case that wrote something fails the test.
TEST_F(ServeJobs, RefusalsOnThePlayerNameTheProblemAndChangeNothing) {
  Fresh("player.img");
  Serve();
  const std::string before = Read("player.img");
  struct Case {
    const char* what;
    std::function<Reply()> request;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a row past the last",
       [&] {
         // Row 2 exists and row 7 does not. The unchanged image shows that the good row was not
         // deleted before the bad one was noticed.
         return Post("/api/delete", {{"rows", Shown({2, 7})}});
       },
       400, "there is no row 7 on the player; it holds 3 files"},
      {"download of a row past the last", [&] { return Get("/api/download/4"); }, 400,
       "there is no row 4 on the player; it holds 3 files"},
      {"an order with a row past the last",
       [&] {
         return Post("/api/order", {{"rows", Shown({9})}});
       },
       400, "there is no row 9 on the player; it holds 3 files"},
      {"an MP3 renamed to another type",
       [&] {
         return Post("/api/rename", {{"row", ShownRow(1)}, {"name", "intro.txt"}});
       },
       400, ""},
      {"an upload over the room",
       [&] {
         // At 8192 bytes a block this file needs 4029 blocks. The three files hold 4 + 1 + 110 =
         // 115, and the sum of 4144 is more than the 4096 blocks of the medium.
         return Upload({{"big.mp3", std::string(33000000, 'x')}});
       },
       413, ""},
      {"a recovered file before the list", [&] { return Get("/api/recover/1"); }, 400, ""},
  };
  for (const Case& c : cases) {
    Reply reply = c.request();
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    ASSERT_TRUE(reply.json["error"].is_string()) << c.what << ": " << reply.body;
    // An empty expectation means that the wording is left open; the check above still wants an
    // error text.
    if (!c.error.empty()) {
      EXPECT_EQ(reply.json["error"], c.error) << c.what;
    }
  }
  // The server is stopped before the comparison, so a write made on its way out would show as
  // well.
  rig_.reset();
  EXPECT_TRUE(Read("player.img") == before);
}

// The page names each row with the file it showed there; when mpman (or another program)
// changed the player since the page read it, the job is refused whole, the player untouched,
// and the page's next read shows the player as it now is.
TEST_F(ServeJobs, ARowThatNoLongerHoldsWhatThePageShowedIsRefusedAndNothingChanges) {
  Write("other.txt", Pattern(500, 4));
  // Each case runs in three steps: the page reads the rows, mpman changes the player, and the page
  // sends a job with the rows it read. The request receives those old rows as its argument and
  // must not call Shown, which would read the new ones.
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> elsewhere;  // mpman commands run meanwhile
    std::function<Reply(const nlohmann::json& shown)> request;
    int status;
    std::string changed;             // what the refusal says of the row
    std::vector<std::string> names;  // the rows after it, as the page reads them again
  };
  const std::vector<Case> cases = {
      {"a delete after the order changed",
       {{"order", "2", "1"}},
       [this](const nlohmann::json& shown) {
         return Post("/api/delete", {{"rows", nlohmann::json::array({shown[0]})}});
       },
       409,
       "row 1 now holds notes.txt",
       {"notes.txt", "intro.mp3", "song.mp3"}},
      {"an order after the order changed",
       {{"order", "2", "1"}},
       [this](const nlohmann::json& shown) {
         // Row 3 still holds song.mp3 and only row 1 is out of date. One stale row is enough to
         // refuse the whole order.
         return Post("/api/order", {{"rows", nlohmann::json::array({shown[2], shown[0]})}});
       },
       409,
       "row 1 now holds notes.txt",
       {"notes.txt", "intro.mp3", "song.mp3"}},
      {"a rename after the file was renamed",
       {{"mv", "1", "other.mp3"}},
       [this](const nlohmann::json& shown) {
         return Post("/api/rename", {{"row", shown[0]}, {"name", "opening.mp3"}});
       },
       409,
       "row 1 now holds other.mp3",
       {"other.mp3", "notes.txt", "song.mp3"}},
      {"a download after the order changed",
       {{"order", "2", "1"}},
       [this](const nlohmann::json&) { return Get("/api/download/1?name=intro.mp3&size=30000"); },
       409,
       "row 1 now holds notes.txt",
       {"notes.txt", "intro.mp3", "song.mp3"}},
      {"a delete of a row whose file has the same name and another size",
       {{"rm", "2"}, {"put", "--name", "notes.txt", "other.txt"}, {"order", "1", "3"}},
       [this](const nlohmann::json& shown) {
         // The three commands rebuild the same view with another file in it: rm leaves intro,
         // song; put adds the 500 bytes as row 3; order 1, 3 gives intro, notes, song. Row 2 again
         // reads notes.txt, so the size alone tells the files apart.
         return Post("/api/delete", {{"rows", nlohmann::json::array({shown[1]})}});
       },
       409,
       "row 2 now holds notes.txt, 500 bytes, not notes.txt, 12 bytes",
       {"intro.mp3", "notes.txt", "song.mp3"}},
      {"a delete of a row that is gone",
       {{"rm", "1"}},
       [this](const nlohmann::json& shown) {
         // After the delete two rows are left, so row 3 does not exist. That is answered with 400
         // like any row past the last, not with the 409 of a row that holds another file.
         return Post("/api/delete", {{"rows", nlohmann::json::array({shown[2]})}});
       },
       400,
       "",
       {"notes.txt", "song.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh("served.img");
    Serve("served.img");
    // Must come before the commands below, or the rows would not be stale.
    const nlohmann::json shown = Shown({1, 2, 3});
    // The server is running while these commands change its image; that works because it holds
    // nothing of the player between jobs.
    for (const std::vector<std::string>& command : c.elsewhere) {
      std::vector<std::string> args = {"-q", "--port", "sim:served.img"};
      args.insert(args.end(), command.begin(), command.end());
      ASSERT_EQ(Mpman(args).status, 0) << command[0];
    }
    // Taken after mpman's changes, which are meant to be there. What must leave no trace is the
    // refused job.
    const std::string before = Read("served.img");
    Reply reply = c.request(shown);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    const std::string error = reply.json.value("error", "");
    // The 400 case has no changed row to describe, so the wording, the "changed" flag and the
    // job's outcome are checked for 409 alone.
    if (c.status == 409) {
      EXPECT_EQ(error.rfind("the player changed since the page read it (", 0), 0u) << error;
      EXPECT_NE(error.find(c.changed), std::string::npos) << error;
      EXPECT_NE(error.find("nothing was changed"), std::string::npos) << error;
      EXPECT_EQ(reply.json["changed"], true);
      EXPECT_EQ(Get("/api/state").json["job"]["outcome"], "refused");
    }
    // Reads the state anew through the same server: the refusal must not leave the page with the
    // old listing.
    EXPECT_EQ(Names(), c.names);
    rig_.reset();
    EXPECT_TRUE(Read("served.img") == before) << "the refused job changed the image";
  }
}

// Uses the plain fixture, as no files are needed. The state request itself succeeds with 200 and a
// null listing, and the failure is told inside it as the job's outcome; a refresh, being a job,
// answers 500 with the same text.
TEST_F(ServeOnPlayer, APlayerThatDoesNotAnswerIsOneMessageAndThePageGoesOn) {
  Serve("none.img", ",absent=1");
  Reply state = Get("/api/state");
  EXPECT_EQ(state.status, 200);
  EXPECT_TRUE(state.json["listing"].is_null());
  EXPECT_EQ(state.json["job"]["outcome"], "failed");
  const std::string message = state.json["job"]["message"];
  EXPECT_EQ(message.rfind("no player answers on sim:none.img,absent=1: check that the cable", 0),
            0u)
      << message;
  Reply again = Post("/api/refresh", nlohmann::json::object());
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(again.json["error"], message);
  // The page itself must still be served while the player is away.
  EXPECT_EQ(Get("/").status, 200);
}

// intro.mp3's marker zeroed in block 0: the page's upload is refused in mpman put's words,
// before a byte of it is taken, and the image stays byte for byte.
TEST_F(ServeJobs, AnUploadOntoADirectoryThatIsNotSoundIsRefusedAsPutRefusesIt) {
  for (const char* image : {"player.img", "commanded.img"}) {
    Fresh(image);
    std::fstream file(Path(image), std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites the first four bytes of the image. The length is given because the bytes are
    // zeros, which would end a plain C string at once.
    file.write("\0\0\0\0", 4);
  }
  // Both images received the same damage, so this one copy serves to check either of them.
  const std::string before = Read("player.img");
  Write("new.mp3", Pattern(5000, 8));
  Outcome put = Mpman({"--port", "sim:commanded.img", "put", "new.mp3"});
  EXPECT_EQ(put.status, 1);
  ASSERT_NE(put.err.find("mpman: the directory is not sound ("), std::string::npos) << put.err;
  EXPECT_TRUE(Read("commanded.img") == before);

  Serve();
  Reply reply = Upload({{"new.mp3", Pattern(5000, 8)}});
  EXPECT_EQ(reply.status, 413) << reply.body;
  ASSERT_TRUE(reply.json["error"].is_string()) << reply.body;
  // The server's text lacks the program's prefix and the line end. With both added it has to equal
  // the whole of mpman's stderr.
  EXPECT_EQ("mpman: " + reply.json["error"].get<std::string>() + "\n", put.err);
  rig_.reset();
  EXPECT_TRUE(Read("player.img") == before);
}

// Cuts the player at the same register access under the server and under mpman. This compares the
// words of the failure, and then reads the served image without the fault to see that the old
// directory still stands.
TEST_F(ServeJobs, ACablePulledMidUploadIsOneMessageAndTheDirectoryStaysAsItWas) {
  Fresh("player.img");
  // Nothing answers any more after so many register accesses: well into the new file's blocks.
  Serve("player.img", ",powercut=9000000");
  const std::vector<std::string> before = Names();
  Reply reply = Upload({{"long.mp3", Pattern(3000000, 9)}});
  EXPECT_EQ(reply.status, 500) << reply.body;
  ASSERT_TRUE(reply.json["error"].is_string());
  EXPECT_FALSE(reply.json["error"].get<std::string>().empty());
  rig_.reset();
  // The cut is intended, so what it reported must not fail TearDown. The server is stopped first,
  // which keeps later reports from arriving after the clearing.
  problems_.clear();
  // The words of mpman put on the same player, cut at the same access.
  Fresh("commanded.img");
  Write("long.mp3", Pattern(3000000, 9));
  Outcome put = Mpman({"-q", "--port", "sim:commanded.img,powercut=9000000", "put", "long.mp3"});
  EXPECT_EQ(put.status, 1);
  EXPECT_EQ(put.err, "mpman: " + reply.json["error"].get<std::string>() + "\n");
  // Opens the image without the powercut option, as a player plugged in again. The blocks already
  // written for long.mp3 must not make it appear in the list.
  Outcome ls = Mpman({"--port", "sim:player.img", "ls"});
  EXPECT_DONE(ls);
  EXPECT_NE(ls.out.find("intro.mp3"), std::string::npos);
  EXPECT_EQ(ls.out.find("long.mp3"), std::string::npos);
}

// The page's jobs whose directory write fails: the player read back, and the state told in
// mpman's words (a done job's message begins with mpman's note), the image left as mpman
// leaves it under the same fault.
TEST_F(ServeJobs, AFailedDirectoryWriteIsToldAsMpmanTellsIt) {
  Write("a.mp3", Pattern(50000, 7));
  const std::vector<SameJob> jobs = {
      {"upload",
       [this] {
         return Upload({{"a.mp3", Read("a.mp3")}});
       },
       {"put", "a.mp3"}},
      {"delete",
       [this] {
         return Post("/api/delete", {{"rows", Shown({1})}});
       },
       {"rm", "1"}},
      {"rename",
       [this] {
         return Post("/api/rename", {{"row", ShownRow(2)}, {"name", "readme.txt"}});
       },
       {"mv", "2", "readme.txt"}},
      {"order",
       [this] {
         return Post("/api/order", {{"rows", Shown({3, 1})}});
       },
       {"order", "3", "1"}},
  };
  // The new directory with its answer lost; the job's last block never stored; a player that
  // goes silent. The last block a job sends: block 0 where the map changes; a rename sends
  // row 2's info block alone, and the order of rows of one type their header and info blocks.
  const std::map<std::string, int> lastBlock = {
      {"upload", 0}, {"delete", 0}, {"rename", 5}, {"order", 7}};
  for (const char* kind : {"wlost", "wfail", "wcut"}) {
    for (const SameJob& job : jobs) {
      // Builds an option such as ",wcut=5" for the rename. The lookup with at() throws for a job
      // that is missing from the table, so a new job cannot quietly run with a block nobody chose.
      const std::string fault =
          std::string(",") + kind + "=" + std::to_string(lastBlock.at(job.what));
      SCOPED_TRACE(std::string(job.what) + fault);
      Fresh("served.img");
      Fresh("commanded.img");
      // Server and mpman get the same fault on equal images, so the two runs differ in nothing but
      // the program that does the job.
      Serve("served.img", fault);
      Reply reply = job.serve();
      rig_.reset();
      problems_.clear();
      std::vector<std::string> args = {"-q", "--port", std::string("sim:commanded.img") + fault};
      args.insert(args.end(), job.mpman.begin(), job.mpman.end());
      const Outcome mpman = Mpman(args);
      ASSERT_EQ(mpman.err.rfind("mpman: ", 0), 0u) << mpman.err;
      // Takes mpman's first line without the 7 characters of "mpman: " and without its line end,
      // which is the form the server's texts have.
      const std::string line = mpman.err.substr(7, mpman.err.find('\n') - 7);
      // The test does not fix in advance which fault ends well. It takes mpman's status as the
      // measure: on 0 the server must answer 200 and put the note before its message, otherwise
      // 500 with the very same line.
      if (mpman.status == 0) {
        EXPECT_EQ(line.rfind("note: writing the player's directory reported a failure", 0), 0u);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.json["message"].get<std::string>().rfind(line + "; ", 0), 0u) << reply.body;
      } else {
        EXPECT_EQ(line.rfind("cannot write the player's directory: ", 0), 0u) << line;
        EXPECT_EQ(reply.status, 500) << reply.body;
        EXPECT_EQ(reply.json["error"], line) << reply.body;
      }
      // Compared for failed jobs too, since a half-finished write has to leave the same blocks
      // whichever program made it.
      EXPECT_TRUE(Read("served.img") == Read("commanded.img")) << "the images differ";
    }
  }
}

// What a hostile client may send: each request refused or answered, the server never down,
// the image never changed, nothing left in the server's folder.
// Requests that carry the token but not what a request of the page carries: each is refused
// before it reaches the player, and the image stays as it was to the byte. The same request
// as the page sends it then goes through, so that each case differs from a good one only in
// what it names.
TEST_F(ServeJobs, TheDoorRefusesWhatNoRequestOfThePageSends) {
  Fresh("player.img");
  Serve();
  const std::string before = Read("player.img");
  // Host and token are right in all cases, so a refusal cannot come from them and must come from
  // the header or body under test.
  const std::string auth =
      "Host: " + rig_->host() + "\r\nCookie: mpman_token=" + std::string(kTestToken) + "\r\n";
  // Writes the request out by hand, because the cases are about headers that a client library
  // would fill in itself. The Content-Length is counted from the body, so the framing stays
  // correct.
  auto post = [&](const std::string& path, const std::string& headers, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\n" + auth + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
  };
  const std::string json = "Content-Type: application/json\r\n";
  // Names row 1 as the page would, so the request is a valid delete. The last step of this test
  // sends the same body with the page's headers and expects it to work.
  const std::string rows = R"({"rows":[{"row":1,"name":"intro.mp3","size":30000}]})";
  const std::string boundary = "----x";
  const std::string multipart = "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"rows\"\r\n\r\n1\r\n--" +
                                boundary + "--\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // A foreign Sec-Fetch-Site gives 403 and a wrong or absent type 415. The second case has both
  // faults and expects 403, so the sender's site is judged before the type.
  const std::vector<Case> cases = {
      {"another site's fetch, by its metadata",
       post("/api/delete", json + "Sec-Fetch-Site: cross-site\r\n", rows), 403},
      {"another site's fetch without Origin or type",
       post("/api/delete", "Content-Type: text/plain\r\nSec-Fetch-Site: cross-site\r\n", rows),
       403},
      {"a JSON body sent as text/plain", post("/api/delete", "Content-Type: text/plain\r\n", rows),
       415},
      {"no Content-Type", post("/api/delete", "", rows), 415},
      {"a form's fields",
       post("/api/delete", "Content-Type: application/x-www-form-urlencoded\r\n", "rows=1"), 415},
      {"a multipart form",
       post("/api/order", "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n",
            multipart),
       415},
      {"a rename as text/plain",
       post("/api/rename", "Content-Type: text/plain\r\n", R"({"row":1,"name":"x.mp3"})"), 415},
      {"an initialization as a form",
       post("/api/init", "Content-Type: application/x-www-form-urlencoded\r\n", "erase=true"), 415},
  };
  for (const Case& c : cases) {
    const std::string answer = rig_->Raw(c.request);
    // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 hold exactly what is compared.
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.what << "\n"
                                                                            << answer;
    EXPECT_TRUE(Read("player.img") == before) << c.what << ": the image changed";
  }

  // A file's body that ends before the length its request announced: the request's fault.
  Reply reserved = Post("/api/upload", {{"files", {{{"name", "ch.bin"}, {"size", 10}}}}});
  ASSERT_EQ(reserved.status, 200) << reserved.body;
  const std::string job = std::to_string(reserved.json["job"].get<std::uint64_t>());
  // The chunked body ends properly after 5 bytes, so the server receives a finished request that
  // is too short and need not wait for the remaining 5 of the 10 announced.
  const std::string shortBody = rig_->Raw("PUT /api/upload/" + job + "/0 HTTP/1.1\r\n" + auth +
                                          "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n"
                                          "Connection: close\r\n\r\n5\r\nabcde\r\n0\r\n\r\n");
  EXPECT_EQ(shortBody.substr(0, 12), "HTTP/1.1 400") << shortBody;
  EXPECT_NE(shortBody.find("ch.bin: the request sent 5 of the 10 bytes it announced"),
            std::string::npos)
      << shortBody;
  // A file's bytes under a type a form can send: refused, and the upload ends at once.
  reserved = Post("/api/upload", {{"files", {{{"name", "t.txt"}, {"size", 3}}}}});
  ASSERT_EQ(reserved.status, 200) << reserved.body;
  const std::string typed =
      "/api/upload/" + std::to_string(reserved.json["job"].get<std::uint64_t>()) + "/0";
  EXPECT_EQ(Keep(Client()->Put(typed.c_str(), "abc", "text/plain")).status, 415);
  // If the refused file left its job running, the server would go on waiting for bytes that do not
  // come.
  EXPECT_EQ(Get("/api/state").json["job"]["running"], false);
  EXPECT_TRUE(Read("player.img") == before) << "an upload refused changed the image";
  EXPECT_TRUE(rig_->FolderContents().empty());

  // The page's own request, with its type and from its own origin, is what goes through.
  const std::string done = rig_->Raw(post(
      "/api/delete",
      json + "Sec-Fetch-Site: same-origin\r\n" + "Origin: http://" + rig_->host() + "\r\n", rows));
  EXPECT_EQ(done.substr(0, 12), "HTTP/1.1 200") << done;
  // The delete of row 1 has to change the image. Otherwise the unchanged images above would prove
  // nothing.
  EXPECT_FALSE(Read("player.img") == before);
}

// Builds 980 raw requests and adds 20 broken uploads, which makes the thousand. After each raw
// request a normal one must be answered, and at the end the image and the server's folder are
// compared with the start.
TEST_F(ServeJobs, AThousandHostileRequestsChangeNothing) {
  Fresh("player.img");
  Serve();
  const std::string before = Read("player.img");
  const std::string auth =
      std::string("Host: ") + rig_->host() + "\r\nCookie: mpman_token=" + kTestToken + "\r\n";
  auto post = [&](const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\n" + auth +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  };
  const std::vector<std::string> paths = {"/api/delete", "/api/order",  "/api/rename",
                                          "/api/init",   "/api/upload", "/api/preflight",
                                          "/api/refresh"};
  // Broken JSON, wrong types, and values at the edge: 1e400 is too large for a double,
  // 9223372036854775808 is one past the largest signed 64-bit number, and erase is given as 1, not
  // true. Each body goes to each of the seven paths, so most also meet an endpoint they were not
  // written for; 7 times 25 makes 175 requests.
  const std::vector<std::string> bodies = {
      "", "{", "}", "null", "[]", "{\"rows\":", "{\"rows\":[1e400]}", "{\"rows\":[-1]}",
      "{\"rows\":[9223372036854775808]}", "{\"row\":1,\"name\":\"../../../etc/passwd\"}",
      "{\"row\":1,\"name\":\"a\\u0000b.mp3\"}", "{\"row\":1,\"name\":\"\"}",
      // The same names with row 1 as a page shows it: only the new name is wrong.
      "{\"row\":{\"row\":1,\"name\":\"intro.mp3\",\"size\":30000},\"name\":\"../../../etc/"
      "passwd\"}",
      "{\"row\":{\"row\":1,\"name\":\"intro.mp3\",\"size\":30000},\"name\":\"a\\u0000b.mp3\"}",
      "{\"row\":{\"row\":1,\"name\":\"intro.mp3\",\"size\":30000},\"name\":\"\"}",
      "{\"rows\":[{\"row\":1,\"name\":\"intro.mp3\",\"size\":1e400}]}", "{\"erase\":1}",
      "{\"files\":[{\"name\":\"../x\",\"size\":1}]}",
      "{\"files\":[{\"name\":\"x\",\"size\":1e30}]}",
      "{\"files\":[{\"name\":\"x\",\"size\":\"1\"}]}", "{\"files\":{\"name\":\"x\"}}",
      "{\"files\":[{\"name\":\"..\",\"size\":1}]}", "\xff\xfe{}", std::string(1000, '['),
      "{\"rows\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
      "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,"
      "61,62,63,64,65]}"};
  std::vector<std::string> requests;
  for (const std::string& path : paths) {
    for (const std::string& body : bodies) requests.push_back(post(path, body));
  }
  for (const char* method :
       {"DELETE", "PATCH", "BREW", "OPTIONS", "TRACE", "CONNECT", "PUT", "HEAD"}) {
    for (const char* path : {"/", "/api/state", "/api/delete", "/api/upload/1/0", "*"}) {
      // These carry the token but no body and no length, so what is tested is the method on that
      // path.
      requests.push_back(std::string(method) + " " + path + " HTTP/1.1\r\n" + auth +
                         "Connection: close\r\n\r\n");
    }
  }
  for (const char* path :
       {"/../../etc/passwd", "/api/download/../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
        "/api/download/%2e%2e%2fplayer.img", "/api/download/-1", "/api/download/0",
        "/api/download/99999", "/api/recover/../1", "/api/upload/1/../../x", "//etc/passwd",
        "/api/state%00.html", "/api/map?x=%ZZ", "/api/events?client=%00%01", "/\\..\\..\\windows",
        "/api/download/1%00"}) {
    requests.push_back(std::string("GET ") + path + " HTTP/1.1\r\n" + auth +
                       "Connection: close\r\n\r\n");
  }
  // Headers too large, too many, or malformed; bodies that lie about their length.
  requests.push_back("GET /api/state HTTP/1.1\r\n" + auth + "X-Long: " + std::string(100000, 'a') +
                     "\r\n\r\n");
  std::string many = "GET /api/state HTTP/1.1\r\n" + auth;
  for (int i = 0; i < 2000; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
  requests.push_back(many + "\r\n");
  requests.push_back("GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + auth + "\r\n");
  requests.push_back("GET /api/state HTTP/1.1\r\nHost: " + rig_->host() +
                     "\r\nCookie: " + std::string(50000, ';') + "\r\n\r\n");
  requests.push_back("POST /api/delete HTTP/1.1\r\n" + auth + "Content-Length: -1\r\n\r\n{}");
  requests.push_back("POST /api/delete HTTP/1.1\r\n" + auth + "Content-Length: abc\r\n\r\n{}");
  requests.push_back("POST /api/delete HTTP/1.1\r\n" + auth +
                     "Content-Length: 99999999999999999999999\r\n\r\n{}");
  // Announces 100 bytes and sends 8, so the body stays unfinished.
  requests.push_back("POST /api/delete HTTP/1.1\r\n" + auth +
                     "Content-Length: 100\r\n\r\n{\"rows\":");
  requests.push_back("POST /api/delete HTTP/1.1\r\n" + auth +
                     "Transfer-Encoding: chunked\r\n\r\nZZZ\r\n");
  requests.push_back("POST /api/delete HTTP/1.1\r\n" + auth +
                     "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nab");
  requests.push_back("GARBAGE\r\n\r\n");
  // Given with its length, since the zeros would otherwise make an empty string.
  requests.push_back(std::string("\0\0\0\0", 4));
  requests.push_back("GET / HTTP/9.9\r\n" + auth + "\r\n");
  // Uploads cut short, over their announced size, or sent without a length.
  for (int i = 0; i < 20; ++i) {
    Reply reserved = Post("/api/upload", {{"files", {{{"name", "cut.mp3"}, {"size", 5000}}}}});
    // Fatal, since the job number is read from this answer. It also shows that the upload broken
    // in the round before does not block a new one.
    ASSERT_EQ(reserved.status, 200) << reserved.body;
    const std::string job = std::to_string(reserved.json["job"].get<std::uint64_t>());
    const std::string head = "PUT /api/upload/" + job + "/0 HTTP/1.1\r\n" + auth;
    // The rounds take these in turn by i % 3. The first sends i * 200 of the 5000 bytes, none in
    // round 0 and 3600 in round 18; the second sends one byte too many; the third gives no length
    // and sends one chunk of hex 10, which is 16 bytes.
    const std::vector<std::string> cuts = {
        head + "Content-Length: 5000\r\n\r\n" + std::string(static_cast<std::size_t>(i * 200), 'x'),
        head + "Content-Length: 5001\r\n\r\n" + std::string(5001, 'x'),
        head + "Transfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n"};
    rig_->Raw(cuts[static_cast<std::size_t>(i) % cuts.size()], 300, true);
    // Asks the server to drop an upload that the broken request may have left waiting, so that the
    // next round can reserve its own. The answer is not checked.
    Client()->Post("/api/cancel", "", "text/plain");
  }
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(25);
  // The lists above make 243 requests, and noise fills up the rest to 980. Requests added above
  // lower the share of noise and leave the total as it is.
  while (requests.size() < 980) {
    std::string noise(1 + random() % 3000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // About half of the noise comes bare. The rest follows a valid request line, so that it
    // reaches the reading of headers and does not fail at the first line.
    requests.push_back(random() % 2 ? noise : "GET /api/state HTTP/1.1\r\n" + noise);
  }
  int answered = 0;
  for (const std::string& request : requests) {
    rig_->Raw(request, 300, true);
    // Still up after each one.
    if (Get("/api/state").status == 200) ++answered;
  }
  // Compared with the number sent, so one moment without an answer fails the test, even if the
  // server came back after it.
  EXPECT_EQ(answered, static_cast<int>(requests.size()));
  std::printf("hostile requests: %zu (+ 20 cut uploads), server answering after each: %d\n",
              requests.size(), answered);
  // Every job refused left the player alone, and the folder holds nothing.
  for (int i = 0; i < 100 && !rig_->FolderContents().empty(); ++i) {
    // Connections cut short may still be winding up, so the folder gets up to 100 waits of 20 ms,
    // two seconds in all, to become empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(rig_->FolderContents().empty());
  // Asked of the server that took all the requests, so its own view of the player is checked and
  // not the image alone.
  EXPECT_EQ(Names(), (std::vector<std::string>{"intro.mp3", "notes.txt", "song.mp3"}));
  rig_.reset();
  EXPECT_TRUE(Read("player.img") == before) << "the image changed";
}

}  // namespace
}  // namespace mpman::cli::test
