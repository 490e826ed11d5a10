// Register accesses of whole mpman commands, counted from --trace on a simulated player that
// answers every handshake at its first status read, against the counts the protocol mandates
// for the job (bench/mandated_accesses.h derives them from the framing rules alone). Every
// command opens the player once: the probe and one directory read, then its job. An access
// more or less anywhere (a second probe, a second directory read, a block read twice) fails
// here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/mandated_accesses.h"
#include "tests/cli/mpman_fixture.h"
#include "tests/cli/serve_support.h"

namespace mpman::cli::test {
namespace {

using mandated::Count;
using mandated::StoredEntry;

constexpr int kSectors = mandated::kStandardSectors;

// Accesses in a trace file: one a line, "xN" for a folded run of N reads.
Count TracedAccesses(const std::string& path) {
  std::ifstream in(path);
  Count total = 0;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t times = line.rfind(" x");
    total += times == std::string::npos ? 1 : std::stoll(line.substr(times + 2));
  }
  return total;
}

struct Case {
  const char* what;
  std::vector<std::string> command;  // after --port; "NEW" is the file to upload
  int files;                         // on the player before, each of fileBytes
  Count fileBytes;
  Count (*mandated)(const std::vector<StoredEntry>& entries, Count fileBytes);
};

TEST_F(MpmanProgram, EachCommandMakesExactlyTheAccessesItsJobMandates) {
  using Entries = std::vector<StoredEntry>;
  const std::vector<Case> cases = {
      {"put onto an empty player", {"put", "NEW"}, 0, 20000, mandated::UploadJob},
      {"put onto 1 file", {"put", "NEW"}, 1, 20000, mandated::UploadJob},
      {"put onto 63 files", {"put", "NEW"}, 63, 5000, mandated::UploadJob},
      {"put of a file that fills its blocks", {"put", "NEW"}, 2, 16384, mandated::UploadJob},
      {"get", {"get", "2", "-o", "out"}, 3, 20000, mandated::DownloadJob},
      {"rm of the first row",
       {"rm", "1"},
       3,
       20000,
       [](const Entries& e, Count) { return mandated::DeleteJob(e, 0); }},
      {"rm of the last row",
       {"rm", "3"},
       3,
       20000,
       [](const Entries& e, Count) { return mandated::DeleteJob(e, 2); }},
      {"mv",
       {"mv", "2", "renamed.mp3"},
       3,
       20000,
       [](const Entries& e, Count) { return mandated::RenameJob(e); }},
      // 3 1 2: every row takes another entry.
      {"order",
       {"order", "3", "1"},
       3,
       20000,
       [](const Entries& e, Count) { return mandated::OrderJob(e, 0, 2); }},
      // 2 1 3: the last row keeps its entry.
      {"order of the first two",
       {"order", "2"},
       3,
       20000,
       [](const Entries& e, Count) { return mandated::OrderJob(e, 0, 1); }},
      {"init",
       {"init", "--yes"},
       3,
       20000,
       [](const Entries& e, Count) { return mandated::InitializeJob(e); }},
      {"ls", {"ls"}, 3, 20000, [](const Entries& e, Count) { return mandated::ContentsJob(e); }},
  };

  std::filesystem::create_directories(Path("out"));
  int image = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string port = "sim:p" + std::to_string(++image) + ".img";
    // The files already on the player, put there by one put of their own.
    std::vector<std::string> seed = {"--quiet", "--port", port, "put"};
    std::vector<StoredEntry> entries;
    for (int i = 0; i < c.files; ++i) {
      const std::string name = "f" + std::to_string(100 + i) + ".mp3";
      Write(name, Pattern(static_cast<std::size_t>(c.fileBytes), static_cast<unsigned>(i)));
      seed.push_back(name);
      entries.push_back(
          {mandated::UploadBlocks(c.fileBytes, kSectors), static_cast<Count>(name.size())});
    }
    if (c.files > 0) {
      ASSERT_EQ(Mpman(seed).status, 0);
    }
    Write("NEW", Pattern(static_cast<std::size_t>(c.fileBytes), 99));

    std::vector<std::string> args = {"--quiet", "--trace", "job.trace", "--port", port};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const Outcome run = Mpman(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TracedAccesses(Path("job.trace")), c.mandated(entries, c.fileBytes));
  }
}

// The commands that only read: check reads each listed block's record once, map nothing
// beyond the directory, recover each block no file holds once and the records that decide
// the file it finds a second time. Three files of 3 blocks each (20000 bytes), the third
// deleted before recover: 4094 blocks less the two rows' directory and data blocks scanned.
TEST_F(MpmanProgram, TheReadOnlyCommandsReadEachSectorOnceAndAgainWhereItDecides) {
  const std::vector<std::string> names = {"f100.mp3", "f101.mp3", "f102.mp3"};
  std::vector<std::string> put = {"--quiet", "--port", "sim:ro.img", "put"};
  std::vector<StoredEntry> entries;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Write(names[i], Pattern(20000, static_cast<unsigned>(i)));
    put.push_back(names[i]);
    entries.push_back({mandated::UploadBlocks(20000, kSectors), 8});
  }
  ASSERT_EQ(Mpman(put).status, 0);
  const auto traced = [&](const std::vector<std::string>& command) {
    std::vector<std::string> args = {"--quiet", "--trace", "job.trace", "--port", "sim:ro.img"};
    args.insert(args.end(), command.begin(), command.end());
    const Outcome run = Mpman(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return TracedAccesses(Path("job.trace"));
  };
  EXPECT_EQ(traced({"check"}), mandated::CheckJob(entries, 3 * 3));
  EXPECT_EQ(traced({"map"}), mandated::ContentsJob(entries));
  ASSERT_EQ(Mpman({"--quiet", "--port", "sim:ro.img", "rm", "3"}).status, 0);
  entries.pop_back();
  EXPECT_EQ(traced({"recover"}), mandated::RecoverJob(entries, 4094 - 2 * 2 - 2 * 3, {{3, 8}}));
}

// The page's upload of one file onto 63: its pre-flight and its reservation are answered from
// the directory the server read last, and the upload itself opens the player once, as put does,
// so the page costs what mpman put of the same file costs.
TEST_F(MpmanProgram, ThePagesUploadCostsWhatPutCosts) {
  std::vector<std::string> seed = {"--quiet", "--port", "sim:served.img", "put"};
  for (int i = 0; i < 63; ++i) {
    const std::string name = "f" + std::to_string(100 + i) + ".mp3";
    Write(name, Pattern(5000, static_cast<unsigned>(i)));
    seed.push_back(name);
  }
  ASSERT_EQ(Mpman(seed).status, 0);
  std::filesystem::copy_file(Path("served.img"), Path("put.img"));
  const std::string bytes = Pattern(5000, 99);
  Write("NEW", bytes);
  const Outcome put =
      Mpman({"--quiet", "--trace", "put.trace", "--port", "sim:put.img", "put", "NEW"});
  ASSERT_EQ(put.status, 0) << put.err;
  const Count byPut = TracedAccesses(Path("put.trace"));

  ServedProgram serve(folder_.path(), "served.img", 0, {"--trace", "serve.trace"});
  ASSERT_TRUE(serve.ok());
  auto client = serve.Client();
  // The server's own first read of the directory is over (its trace written when the port
  // closed) once the state shows no job running.
  for (int i = 0; i < 100; ++i) {
    auto state = client->Get("/api/state");
    if (state && nlohmann::json::parse(state->body)["job"]["running"] == false) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Count before = TracedAccesses(Path("serve.trace"));
  const std::string list = R"({"files":[{"name":"NEW","size":5000}]})";
  auto preflight = client->Post("/api/preflight", list, "application/json");
  ASSERT_TRUE(preflight);
  EXPECT_EQ(nlohmann::json::parse(preflight->body)["fits"], true) << preflight->body;
  auto reserved = client->Post("/api/upload", list, "application/json");
  ASSERT_TRUE(reserved);
  ASSERT_EQ(reserved->status, 200) << reserved->body;
  const std::string job = std::to_string(nlohmann::json::parse(reserved->body)["job"].get<int>());
  auto sent = client->Put("/api/upload/" + job + "/0", bytes, "application/octet-stream");
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200) << sent->body;
  const Count byPage = TracedAccesses(Path("serve.trace")) - before;
  EXPECT_EQ(serve.Stop().status, 0);

  std::printf("upload of 1 file onto 63: mpman put %lld accesses, the page %lld\n",
              static_cast<long long>(byPut), static_cast<long long>(byPage));
  EXPECT_LE(byPage > byPut ? byPage - byPut : byPut - byPage, byPut / 100);
  EXPECT_TRUE(ReadFile(Path("served.img")) == ReadFile(Path("put.img"))) << "the images differ";
}

}  // namespace
}  // namespace mpman::cli::test
