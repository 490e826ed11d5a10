// The player session on the simulator: each job's result, what reached the player (read back
// through a fresh session), what the progress sink heard, and that a cancel, set from another
// thread, is a result of its own that leaves the stored directory as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/errors.h"
#include "player/mode_access.h"
#include "player/player_session.h"
#include "sim/sim_player.h"
#include "tests/support/test_clock.h"

namespace mpman::player {
namespace {

namespace fs = std::filesystem;

// Byte i is (i * 7 + seed) mod 256, so seed 5 starts 5, 12, 19. The same size and seed give the
// same contents again, which lets a test rebuild what it stored instead of keeping it. Two seeds
// less than 256 apart differ at every index, so one file's bytes cannot pass for another's.
std::string Bytes(std::size_t size, int seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return data;
}

// A path that cannot be opened reads as an empty string, just like an empty file. Tests that need
// a file to be absent therefore ask fs::exists instead.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a sink heard, one line per call.
class RecordingSink final : public ProgressSink {
 public:
  void FileBegins(const FileProgress& f) override {
    lines.push_back("begin " + f.name + " " + Of(f));
  }
  // Moves are counted but add no line, so tests can compare the whole of lines without knowing how
  // often a job reports. The hook runs last, when moves and lastDone already describe this call,
  // and it may block: the job's thread waits in here.
  void FileMoves(const FileProgress& f) override {
    ++moves;
    lastDone = f.bytesDone;
    if (onMove) onMove(f);
  }
  void FileEnds(const FileProgress& f, Outcome outcome) override {
    // Whatever outcome is not kDone is written as "stopped", so a cancelled file can be told from
    // a finished one by the line's first word.
    lines.push_back(std::string(outcome == Outcome::kDone ? "done " : "stopped ") + f.name + " " +
                    Of(f));
  }
  void FormatMoves(int, std::int32_t) override { ++formatMoves; }
  void ScanMoves(std::int32_t, std::int32_t) override { ++scanMoves; }

  // Gives "index/count done/total", for example "1/2 0/20000" for the first of two files before
  // any byte has moved.
  static std::string Of(const FileProgress& f) {
    return std::to_string(f.index) + "/" + std::to_string(f.count) + " " +
           std::to_string(f.bytesDone) + "/" + std::to_string(f.bytesTotal);
  }
  std::vector<std::string> lines;
  int moves = 0;
  // Starts at -1 so that no move at all differs from a move that reports 0 bytes.
  std::int64_t lastDone = -1;
  int formatMoves = 0;
  int scanMoves = 0;
  // Empty unless a test sets it; FileMoves checks before calling, as calling an empty
  // std::function throws.
  std::function<void(const FileProgress&)> onMove;
};

class PlayerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // processes out of each other's folders.
    folder_ = fs::path(testing::TempDir()) /
              ("player_session_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so files left under the same name by a run that never
    // reached TearDown are cleared first.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    NewPlayer(600);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Replaces the fixture's player with an empty one. The assignment destroys the former simulator,
  // so a session made on *sim_ must not be used after this call. The tests either call it before
  // making their session or drop the session first.
  void NewPlayer(int blocks, bool absent = false) {
    sim::SimOptions options;  // in memory only
    options.blocks = blocks;
    options.absent = absent;
    std::string error;
    sim_ = sim::SimPlayer::Create(options, &error);
    ASSERT_NE(sim_, nullptr) << error;
  }

  std::string File(const std::string& name, const std::string& data) {
    const fs::path path = folder_ / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the path is handed to a job. A second call with the same name replaces the contents.
    std::ofstream(path, std::ios::binary) << data;
    return path.string();
  }
  fs::path Path(const std::string& name) const { return folder_ / name; }

  // The directory as the player stores it, read by a session of its own.
  DirectoryView Stored() {
    PlayerSession fresh(*sim_, clock_);
    // A fatal ASSERT can only stand in a function that returns void, so a failed open is recorded
    // here and the test goes on with whatever directory the session has.
    Result opened = fresh.Open();
    EXPECT_TRUE(opened.done()) << opened.message;
    return fresh.Directory();
  }
  static std::vector<std::string> Names(const DirectoryView& view) {
    std::vector<std::string> names;
    for (const Entry& entry : view.entries) names.push_back(entry.name);
    return names;
  }

  // Three files on the player: a.mp3 (20000 bytes), b.txt (12), c.mp3 (9000).
  void StoreThree(PlayerSession& session) {
    // Opens the session itself, so callers pass one they have just made. A failed ASSERT leaves
    // only this helper; the calling test still runs on.
    ASSERT_TRUE(session.Open().done());
    Result stored = session.Upload({{File("a.mp3", Bytes(20000, 1)), ""},
                                    {File("b.txt", Bytes(12, 2)), ""},
                                    {File("c.mp3", Bytes(9000, 3)), ""}},
                                   {});
    ASSERT_TRUE(stored.done()) << stored.message;
  }

  test::TestClock clock_;
  std::unique_ptr<sim::SimPlayer> sim_;
  fs::path folder_;
};

TEST_F(PlayerSessionTest, OpenFailsWithTheCoreTextWhenThereIsNoPortOrNoPlayer) {
  // A session may be made without a port: the constructor accepts null and the failure comes out
  // as the result of Open.
  PlayerSession noPort(nullptr, clock_);
  Result setup = noPort.Open();
  EXPECT_TRUE(setup.failed());
  EXPECT_EQ(setup.message, "MPMan setup failed");

  NewPlayer(600, /*absent=*/true);
  PlayerSession session(*sim_, clock_);
  Result probe = session.Open();
  EXPECT_TRUE(probe.failed());
  EXPECT_EQ(probe.message, "MPMan not found");
  // Nothing runs on a session that did not open.
  EXPECT_TRUE(session.Download(0, Path("x").string(), {}).failed());
  EXPECT_FALSE(fs::exists(Path("x")));
}

TEST_F(PlayerSessionTest, UploadStoresTheNamesGivenAndDownloadFillsTheWholePath) {
  PlayerSession session(*sim_, clock_);
  ASSERT_TRUE(session.Open().done());
  const std::string song = Bytes(20000, 5);
  const std::string notes = Bytes(12, 6);
  RecordingSink sink;
  // The files on the PC are called upload-1 and upload-2, with no extension. The stored names, and
  // the MP3 type checked below, can therefore only have come from each item's second field.
  Result stored =
      session.Upload({{File("upload-1", song), "Song.MP3"}, {File("upload-2", notes), "notes.txt"}},
                     {&sink, nullptr});
  ASSERT_TRUE(stored.done()) << stored.message;
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{"begin Song.MP3 1/2 0/20000", "done Song.MP3 1/2 20000/20000",
                                      "begin notes.txt 2/2 0/12", "done notes.txt 2/2 12/12"}));

  const DirectoryView view = Stored();
  // Fatal, because the lines below index the entries and would read past the end of a shorter
  // list.
  ASSERT_EQ(view.entries.size(), 2u);
  const Entry& first = view.entries[0];
  EXPECT_EQ(first.position, 0);
  EXPECT_EQ(first.name, "Song.MP3");
  EXPECT_EQ(first.size, 20000);
  EXPECT_TRUE(first.mp3) << "the stored name's extension gives the type, in any case";
  EXPECT_EQ(first.blocks, 3);
  EXPECT_TRUE(first.sound);
  EXPECT_FALSE(view.entries[1].mp3);
  EXPECT_EQ(view.fileBytes, 20012);
  EXPECT_EQ(view.room.entryCount, 2);

  // The target is the path as given: no separator added, no name taken from the entry.
  fs::create_directories(Path("out"));
  RecordingSink down;
  Result copied = session.Download(0, Path("out/kept-as.bin").string(), {&down, nullptr});
  ASSERT_TRUE(copied.done()) << copied.message;
  EXPECT_EQ(ReadFile(Path("out/kept-as.bin")), song);
  EXPECT_EQ(down.lines, (std::vector<std::string>{"begin Song.MP3 1/1 0/20000",
                                                  "done Song.MP3 1/1 20000/20000"}));
  // 20000 bytes take three blocks of 8192: two full ones make 16384 and the last 3616 go into the
  // third. The download reports one move for each.
  EXPECT_EQ(down.moves, 3);
  ASSERT_TRUE(session.Download(1, Path("n").string(), {}).done());
  EXPECT_EQ(ReadFile(Path("n")), notes);
}

TEST_F(PlayerSessionTest, AnUploadThatCannotBeStoredWholeIsRefusedInWordsBeforeAnyBlock) {
  NewPlayer(140);  // 10 data blocks
  PlayerSession session(*sim_, clock_);
  ASSERT_TRUE(session.Open().done());
  // The small file needs one block. The big one needs 11, as ten blocks hold only 81920 of its
  // 90000 bytes. Together that is 12, against the player's 10.
  const std::vector<UploadItem> items = {{File("small.txt", Bytes(100, 1)), ""},
                                         {File("big.mp3", Bytes(90000, 2)), ""}};
  const UploadCheck check = session.CheckUpload(items);
  EXPECT_EQ(check.verdict, UploadCheck::kNoRoom);
  // Counts from 0: small.txt at index 0 would fit, big.mp3 at index 1 does not.
  EXPECT_EQ(check.firstMisfit, 1u);
  // rfind with start 0 can match only at the beginning, so this tests a prefix and leaves the rest
  // of the sentence free.
  EXPECT_EQ(
      check.words.rfind("not enough room: 2 files, 90,100 bytes (90.1 kB), need 12 blocks", 0), 0u)
      << check.words;
  EXPECT_NE(check.words.find("big.mp3 is the first that does not fit"), std::string::npos);

  Result refused = session.Upload(items, {});
  EXPECT_TRUE(refused.failed());
  EXPECT_EQ(refused.message, check.words);
  // An upload is taken whole or not at all: small.txt would have fitted by itself and is still not
  // stored.
  EXPECT_TRUE(Stored().entries.empty());

  struct Case {
    const char* what;
    UploadItem item;
    const char* problem;
  };
  const std::string longName(236, 'n');
  const std::vector<Case> files = {
      {"empty", {File("empty.txt", ""), ""}, "it is empty"},
      {"missing", {Path("missing.mp3").string(), ""}, "cannot read it"},
      {"name too long", {File("x", "1"), longName}, "its name has 236 characters"},
  };
  for (const Case& c : files) {
    // Each file is checked in a call of its own, so exactly one problem is expected and the text
    // looked at belongs to this case.
    const UploadCheck one = session.CheckUpload({c.item});
    EXPECT_EQ(one.verdict, UploadCheck::kFileProblem) << c.what;
    ASSERT_EQ(one.problems.size(), 1u) << c.what;
    EXPECT_NE(one.problems[0].find(c.problem), std::string::npos) << one.problems[0];
  }
  // A file to be stored under a name of its own is named by it, not by its (temporary) path.
  const UploadCheck named = session.CheckUpload({{Path("upload-7").string(), "song.mp3"}});
  ASSERT_EQ(named.problems.size(), 1u);
  EXPECT_EQ(named.problems[0].rfind("song.mp3: cannot read it", 0), 0u) << named.problems[0];
  // The player is still empty after all the refusals, so one small file fits.
  EXPECT_TRUE(session.CheckUpload({{File("fits.txt", "12345"), ""}}).fits());
}

TEST_F(PlayerSessionTest, ACancelFromAnotherThreadIsItsOwnResultAndUndoesTheJob) {
  PlayerSession session(*sim_, clock_);
  StoreThree(session);
  CancelToken cancel;
  // First half of a two-way handshake between the job's thread and the canceller: the sink sets
  // moving, the canceller answers by setting the token, and the sink returns only once it sees
  // that. The cancel thus falls at the same byte in every run, with no sleeping.
  std::atomic<bool> moving{false};
  // The loop ends only when the sink has reported a move with bytes in it. The upload must
  // therefore get through its first block, or the join below would wait forever.
  std::thread canceller([&] {
    while (!moving.load()) std::this_thread::yield();
    cancel.Cancel();
  });
  RecordingSink sink;
  // The sink holds the second block until the other thread has cancelled.
  sink.onMove = [&](const FileProgress& f) {
    // A report of 0 bytes is let through, so the cancel lands after the first block has gone and
    // not before anything was sent.
    if (f.bytesDone == 0) return;
    moving.store(true);
    while (!cancel.cancelled()) std::this_thread::yield();
  };
  Result upload = session.Upload({{File("d.mp3", Bytes(50000, 4)), ""}}, {&sink, &cancel});
  canceller.join();
  EXPECT_TRUE(upload.cancelled());
  EXPECT_FALSE(upload.done());
  EXPECT_EQ(upload.code, err::kInterrupted);
  // One block of 8192 bytes went out of the seven that 50000 bytes need, and the job stopped
  // before the second.
  EXPECT_EQ(sink.lines.back(), "stopped d.mp3 1/1 8192/50000");
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"a.mp3", "b.txt", "c.mp3"}));
  EXPECT_EQ(Names(session.Directory()), (std::vector<std::string>{"a.mp3", "b.txt", "c.mp3"}))
      << "the session's directory is the stored one again";

  // A cancelled download leaves no file at its path; a token stays set until cleared.
  Result download = session.Download(0, Path("a.mp3").string(), {nullptr, &cancel});
  // The token is still set from the upload, so this job is cancelled without any second thread.
  EXPECT_TRUE(download.cancelled());
  EXPECT_FALSE(fs::exists(Path("a.mp3")));
  cancel.Clear();
  // Same token and same path as the cancelled attempt: once cleared, the token does not hold back
  // a later job.
  EXPECT_TRUE(session.Download(0, Path("a.mp3").string(), {nullptr, &cancel}).done());
  EXPECT_EQ(ReadFile(Path("a.mp3")), Bytes(20000, 1));
}

TEST_F(PlayerSessionTest, FailuresCarryTheCoreMessage) {
  PlayerSession session(*sim_, clock_);
  StoreThree(session);
  // The folder is never created, so opening the target for writing fails although position 0 is
  // valid.
  const std::string target = Path("no-such-folder/a.mp3").string();
  Result unopened = session.Download(0, target, {});
  EXPECT_TRUE(unopened.failed());
  EXPECT_EQ(unopened.code, err::kOpenFailed);
  EXPECT_EQ(unopened.message, "unable to open '" + target + "' for write");

  // The two values lie just outside the valid positions 0 to 2 of the three stored files.
  for (std::int32_t position : {-1, 3}) {
    Result none = session.Download(position, Path("x").string(), {});
    EXPECT_EQ(none.code, err::kInvalidPosition) << position;
    EXPECT_EQ(none.message, "invalid file position");
    // A bad position must be refused without leaving an empty file at the target path.
    EXPECT_FALSE(fs::exists(Path("x")));
  }
  EXPECT_EQ(session.Delete({0, 0}).code, err::kInvalidPosition) << "a position given twice";
  EXPECT_EQ(session.Delete({3}).code, err::kInvalidPosition);
  EXPECT_EQ(session.Reorder({2, 2}).code, err::kInvalidPosition);
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"a.mp3", "b.txt", "c.mp3"}));
}

// Every refusal and failure names its kind and the fields that go with it, so that a host can
// word it without reading the message.
TEST_F(PlayerSessionTest, EachFailureHasItsKindAndFields) {
  // Held by pointer so that the test can destroy it before NewPlayer replaces the simulator it was
  // made on.
  auto session = std::make_unique<PlayerSession>(*sim_, clock_);
  StoreThree(*session);
  const std::string unreadable = Path("none.mp3").string();
  // 5,000,000 bytes need 611 blocks of 8192, more than the player's 600 even when empty, so this
  // file is short of room whatever else is stored.
  const std::string big = File("big.bin", Bytes(5000000, 4));
  std::vector<UploadItem> many;
  // With the three files already stored, 62 more make 65 entries. Each holds one byte and takes
  // one block, so there is room enough and only the number of entries can be the reason for the
  // refusal.
  for (int i = 0; i < 62; ++i) many.push_back({File("f" + std::to_string(i), "x"), ""});
  struct Case {
    const char* what;
    std::function<Status(PlayerSession&)> job;
    StatusKind kind;
    // The row asked for in the downloads and the rename; -1 in the two uploads refused for a fault
    // of the file or its name.
    std::int32_t entry;
    std::string path;
  };
  // The cases share one session and run in order, so each refusal must leave the directory
  // unchanged for the next; the names are compared once after the loop.
  const Case cases[] = {
      {"download into no folder",
       [&](PlayerSession& p) { return p.Download(1, Path("no/b.txt").string(), {}); },
       StatusKind::kPcTargetUnwritable, 1, Path("no/b.txt").string()},
      {"download of no row", [&](PlayerSession& p) { return p.Download(3, Path("x"), {}); },
       StatusKind::kInvalidPosition, 3, ""},
      {"upload of a missing file",
       [&](PlayerSession& p) {
         return p.Upload({{unreadable, ""}}, {});
       },
       StatusKind::kPcFileUnreadable, -1, unreadable},
      {"upload of a name too long",
       [&](PlayerSession& p) {
         return p.Upload({{big, std::string(236, 'n')}}, {});
       },
       StatusKind::kNameRefused, -1, big},
      {"upload beyond the room",
       [&](PlayerSession& p) {
         return p.Upload({{big, ""}}, {});
       },
       StatusKind::kNoRoom, 0, big},
      {"a 65th entry", [&](PlayerSession& p) { return p.Upload(many, {}); },
       StatusKind::kTooManyEntries, 0, many[0].path},
      {"rename to an empty name", [](PlayerSession& p) { return p.Rename(0, ""); },
       StatusKind::kNameRefused, 0, ""},
      {"delete twice",
       [](PlayerSession& p) {
         return p.Delete({1, 1});
       },
       StatusKind::kInvalidPosition, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status status = c.job(*session);
    EXPECT_EQ(status.kind, c.kind) << status.ToString();
    EXPECT_EQ(status.entry, c.entry) << status.ToString();
    EXPECT_EQ(status.path, c.path);
    // Only checked for being there: the wording is compared in other tests, while this one relies
    // on kind, entry and path.
    EXPECT_FALSE(status.message.empty());
  }
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"a.mp3", "b.txt", "c.mp3"}));
  // Must come before NewPlayer, which destroys the simulator this session refers to.
  session.reset();

  NewPlayer(600, /*absent=*/true);
  EXPECT_EQ(PlayerSession(*sim_, clock_).Open().kind, StatusKind::kPlayerAbsent);
  EXPECT_EQ(PlayerSession(nullptr, clock_).Open().kind, StatusKind::kPortUnavailable);
}

// An order cut short leaves a whole file's blocks marked used and listed by no row: the
// session refuses to store anything over them, before any block, whichever host asks.
TEST_F(PlayerSessionTest, AnUploadOntoADirectoryThatIsNotSoundIsRefused) {
  // The image file carries the player's state from one scope to the next. Each scope makes its own
  // simulator and session, and both are gone before the next opens the image.
  const fs::path image = Path("p.img");
  // Builds an option string from the image path and the given suffix, so ",wcut=4" is added for
  // the one player whose write is to be cut short.
  auto open = [&](const std::string& options) {
    sim::SimOptions parsed;
    std::string error;
    EXPECT_TRUE(sim::ParseSimOptions("sim:" + image.string() + options, &parsed, &error));
    return sim::SimPlayer::Create(parsed, &error);
  };
  {
    auto port = open("");
    PlayerSession session(*port, clock_);
    StoreThree(session);
  }
  {
    auto port = open(",wcut=4");
    PlayerSession session(*port, clock_);
    ASSERT_TRUE(session.Open().ok());
    // The new order touches all three rows, and the cut makes the job fail in its directory write.
    // This leaves in the image the state that the last scope has to refuse.
    ASSERT_TRUE(session.Reorder({1, 2, 0}).IsDirectoryWriteFailed());
  }
  // Taken after the cut, so the comparison at the end covers the damaged directory too and shows
  // that the refused upload changed no byte.
  const std::string before = ReadFile(image);
  {
    auto port = open("");
    PlayerSession session(*port, clock_);
    ASSERT_TRUE(session.Open().ok());
    // Gives the reason without trying an upload; the real attempt below must fail with the same
    // detail.
    const Status refusal = session.UploadRefusal();
    EXPECT_TRUE(refusal.IsDirectoryNotSound());
    EXPECT_EQ(refusal.findingKind, kFindingUnownedBlock);
    EXPECT_EQ(refusal.count, session.LastCheck().total);
    EXPECT_LE(refusal.block, refusal.lastBlock);
    const Status stored = session.Upload({{File("d.txt", "dddd"), ""}}, {});
    EXPECT_TRUE(stored.IsDirectoryNotSound()) << stored.ToString();
    EXPECT_EQ(stored.detail, refusal.detail);
  }
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary images.
  EXPECT_TRUE(ReadFile(image) == before);
}

TEST_F(PlayerSessionTest, DeleteReorderAndRenameEachWriteTheDirectoryOnce) {
  PlayerSession session(*sim_, clock_);
  StoreThree(session);
  // Adds a fourth row, so positions 0 to 3 are now a.mp3, b.txt, c.mp3 and d.txt.
  ASSERT_TRUE(session.Upload({{File("d.txt", "dddd"), ""}}, {}).done());

  // Positions mean rows of the list before the job, in whatever order they are given: 2 and 0 take
  // out c.mp3 and a.mp3, and removing one does not shift the other.
  ASSERT_TRUE(session.Delete({2, 0}).done());
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"b.txt", "d.txt"}));
  // A partial order is allowed: the named rows come first and the others follow as they stood, so
  // {1} turns b, d into d, b.
  ASSERT_TRUE(session.Reorder({1}).done());
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"d.txt", "b.txt"}));

  struct Case {
    std::int32_t position;
    const char* name;
    const char* problem;  // "" when it may be the new name
  };
  const Case kCases[] = {
      {0, "", "the new name is empty"},
      {0, "a/b.txt", "the new name holds a '/'"},
      {0, "..", "the new name is a folder's name"},
      {0, "song.mp3", "the file is not stored as an MP3 file; its new name cannot end in .mp3"},
      {5, "x.txt", "invalid file position"},
      {0, "readme.txt", ""},
  };
  // RenameProblem only answers, and Rename must refuse whatever it objects to. The acceptable name
  // is not applied in the loop, so position 0 stays d.txt for each case.
  for (const Case& c : kCases) {
    const std::string problem = session.RenameProblem(c.position, c.name);
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
      EXPECT_TRUE(session.Rename(c.position, c.name).failed()) << c.name;
    }
  }
  ASSERT_TRUE(session.Rename(0, "readme.txt").done());
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"readme.txt", "b.txt"}));
  // The contents stay with the row through the delete, the reorder and the rename: position 0
  // still reads back what was uploaded as d.txt.
  ASSERT_TRUE(session.Download(0, Path("r").string(), {}).done());
  EXPECT_EQ(ReadFile(Path("r")), "dddd");
}

// A job that fails in its directory write says so, and the session still holds the directory
// the job meant to write, for the host to hold the read-back against; a job refused before
// any write does not. Block 0 is stored each time, its answer lost.
TEST_F(PlayerSessionTest, AFailedDirectoryWriteIsMarkedAndTheSessionKeepsTheJobsDirectory) {
  const fs::path image = Path("player.img");
  {
    sim::SimOptions options;
    options.image = image.string();
    options.blocks = 600;
    std::string error;
    auto port = sim::SimPlayer::Create(options, &error);
    ASSERT_NE(port, nullptr) << error;
    PlayerSession session(*port, clock_);
    ASSERT_TRUE(session.Open().done());
    ASSERT_TRUE(session
                    .Upload({{File("a.mp3", Bytes(20000, 1)), ""},
                             {File("b.txt", Bytes(12, 2)), ""},
                             {File("c.mp3", Bytes(9000, 3)), ""}},
                            {})
                    .done());
  }
  // The image of a player with three files, kept as the common starting point: the loop writes it
  // back before each case.
  const std::string stored = ReadFile(image);
  const std::string empty = File("empty.txt", "");
  const std::string d = File("d.txt", "dddd");
  using List = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<Result(PlayerSession&)> job;
    // False both for a job refused beforehand and for a write with nothing to send.
    bool writes;  // the job reached its directory write
    List held;    // the session's directory afterwards
    // The block whose answer is lost: the last one the job's write sends.
    int lost = 0;
  };
  const List three = {"a.mp3", "b.txt", "c.mp3"};
  const Case kCases[] = {
      {"upload",
       [&](PlayerSession& p) {
         return p.Upload({{d, ""}}, {});
       },
       true,
       {"a.mp3", "b.txt", "c.mp3", "d.txt"}},
      {"delete", [](PlayerSession& p) { return p.Delete({0}); }, true, {"b.txt", "c.mp3"}},
      {"reorder",
       [](PlayerSession& p) { return p.Reorder({2}); },
       true,
       {"c.mp3", "a.mp3", "b.txt"}},
      // A rename changes no byte of block 0: its write is row 2's info block alone.
      {"rename",
       [](PlayerSession& p) { return p.Rename(1, "e.txt"); },
       true,
       {"a.mp3", "e.txt", "c.mp3"},
       5},
      // Nothing changed: no block goes out, so nothing can fail.
      {"write", [](PlayerSession& p) { return ModeAccess::WriteDirectory(p); }, false, three},
      {"empty upload",
       [&](PlayerSession& p) {
         return p.Upload({{empty, ""}}, {});
       },
       false, three},
      {"delete off the list", [](PlayerSession& p) { return p.Delete({3}); }, false, three},
      {"reorder twice",
       [](PlayerSession& p) {
         return p.Reorder({1, 1});
       },
       false, three},
      {"empty name", [](PlayerSession& p) { return p.Rename(0, ""); }, false, three},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A case can change the image even though its job fails, so the saved bytes go back first. The
    // temporary stream closes here, before the simulator opens the file.
    std::ofstream(image, std::ios::binary | std::ios::trunc) << stored;
    sim::SimOptions options;
    options.image = image.string();
    options.lostAnswerBlock = c.lost;
    std::string error;
    auto port = sim::SimPlayer::Create(options, &error);
    ASSERT_NE(port, nullptr) << error;
    PlayerSession session(*port, clock_);
    ASSERT_TRUE(session.Open().done());
    const Result result = c.job(session);
    // The one case that must succeed: with nothing changed no block is sent, and the count of
    // unanswered blocks stays 0 although the player is set to lose an answer.
    if (std::string(c.what) == "write") {
      EXPECT_TRUE(result.done()) << result.message;
      EXPECT_EQ(port->faults().unanswered, 0u);
    } else {
      EXPECT_TRUE(result.failed());
    }
    // Separates the two sorts of failure: true when the directory write itself failed, false when
    // the job was refused earlier.
    EXPECT_EQ(result.IsDirectoryWriteFailed(), c.writes) << result.message;
    if (c.writes) {
      EXPECT_EQ(result.message, err::kTxRetriesText);
    }
    // After a failed write this is the list the job wanted, such as b.txt and c.mp3 for the
    // delete; after a refusal it is still the three files.
    EXPECT_EQ(Names(session.Directory()), c.held);
  }
}

// A delete under write faults (each block write may store a wrong byte, retried as the link
// does) is done, after all, only when the player holds the directory it meant: a sound one.
// Its read-back compares more than names and sizes: a block 0 stored with one wrong map byte
// (a used block no file holds) is not the new directory.
TEST_F(PlayerSessionTest, AWriteDoneAfterAllLeavesASoundDirectory) {
  const fs::path image = Path("player.img");
  {
    sim::SimOptions options;
    options.image = image.string();
    options.blocks = 256;
    std::string error;
    auto port = sim::SimPlayer::Create(options, &error);
    ASSERT_NE(port, nullptr) << error;
    PlayerSession session(*port, clock_);
    ASSERT_TRUE(session.Open().done());
    ASSERT_TRUE(
        session
            .Upload({{File("a.bin", Bytes(9000, 1)), ""}, {File("b.bin", Bytes(5000, 2)), ""}}, {})
            .done());
  }
  const std::string stored = ReadFile(image);
  // Counts the seeds where the write was reported as failed and the job still counts as done.
  // Without it the loop could pass with that case never having come up.
  int doneAfterAll = 0;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::ofstream(image, std::ios::binary | std::ios::trunc) << stored;
    // Declared outside the scope so that the result outlives the faulty player, which must be gone
    // before the image is opened again.
    Result deleted;
    {
      sim::SimOptions options;
      options.image = image.string();
      options.seed = seed;
      options.writeFault = 0.9;
      std::string error;
      auto port = sim::SimPlayer::Create(options, &error);
      ASSERT_NE(port, nullptr) << error;
      PlayerSession session(*port, clock_);
      ASSERT_TRUE(session.Open().done());
      deleted = session.Delete({1});
    }
    // No faults are set here, so the check judges what the image holds and not errors of this
    // second reading.
    sim::SimOptions plain;
    plain.image = image.string();
    std::string error;
    auto port = sim::SimPlayer::Create(plain, &error);
    ASSERT_NE(port, nullptr) << error;
    PlayerSession after(*port, clock_);
    CheckReport report;
    ASSERT_TRUE(after.Open().done());
    // done() says only that the check ran to its end; whether the directory is sound is in the
    // report.
    ASSERT_TRUE(after.Check(&report).done());
    // Seeds where the job is not done are not judged, as a write that really failed may leave a
    // damaged directory. JobDone covers a plain success and also a failed write whose read-back
    // matched.
    if (deleted.JobDone()) {
      if (deleted.IsDirectoryWriteFailed()) ++doneAfterAll;
      EXPECT_TRUE(report.sound()) << deleted.ToString() << "; "
                                  << (report.findings.empty() ? "" : report.findings[0].text);
    }
  }
  // Writes that failed and were found in place came up over the seeds.
  EXPECT_GT(doneAfterAll, 0);
}

TEST_F(PlayerSessionTest, FormatCheckMapAndRecovery) {
  PlayerSession session(*sim_, clock_);
  StoreThree(session);

  CheckReport report;
  ASSERT_TRUE(session.Check(&report).done());
  EXPECT_TRUE(report.sound());

  auto map = std::make_unique<MemoryMap>();
  ASSERT_TRUE(session.Map(*map).done());
  EXPECT_EQ(map->totalBlocks, 600);
  // In blocks of 8192: 20000 bytes take 3, 12 bytes take 1 and 9000 bytes take 2.
  EXPECT_EQ(map->Count(BlockUse::kFile), 3 + 1 + 2);

  // A deleted file is found again from its blocks' own records and copied whole.
  ASSERT_TRUE(session.Delete({2}).done());
  auto scan = std::make_unique<RecoveryScan>();
  RecordingSink sink;
  // Has to follow the delete: until then the blocks of c.mp3 belong to a listed file and are not
  // unaccounted for.
  ASSERT_TRUE(session.Scan(ScanScope::kUnaccounted, *scan, {&sink, nullptr}).done());
  EXPECT_GT(sink.scanMoves, 0);
  // Fatal, since chains[0] is read next. The one chain is the deleted c.mp3, the only file removed
  // from this player.
  ASSERT_EQ(scan->chainCount, 1);
  EXPECT_EQ(scan->chains[0].complete, 1);
  ASSERT_TRUE(session.CopyRecovered(*scan, scan->chains[0], Path("back.mp3").string(), {}).done());
  // The copy ends at the file's own 9000 bytes, not at the 16384 its two blocks could hold.
  EXPECT_EQ(ReadFile(Path("back.mp3")), Bytes(9000, 3));

  RecordingSink formatting;
  ASSERT_TRUE(session.Format({&formatting, nullptr}).done());
  // Both views must be empty: the one the session holds and the one a fresh session reads from the
  // player. The format comes last because it wipes what the steps above need.
  EXPECT_TRUE(session.Directory().entries.empty());
  EXPECT_TRUE(Stored().entries.empty());
}

}  // namespace
}  // namespace mpman::player
