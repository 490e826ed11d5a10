// A directory write that fails is followed by a read-back, and the user is told which
// directory the player holds, or that it did not answer: never a bare "cannot write", after
// which a retry could store every file twice. Found by moving a power cut through rm's and
// put's writes.
#include <string>
#include <vector>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

const char* const kStates[] = {
    "; but reading it back shows the new directory in place: the job is done",
    "; reading it back shows the old directory: nothing was changed",
    "; reading it back shows neither the old directory nor the new one: mpman check tells what "
    "is wrong, mpman check --repair mends the directory, and mpman recover --all finds the "
    "files without it",
    "; the player did not answer when its directory was read back: once it does, mpman check "
    "tells what it holds",
};

bool EndsWithAState(const std::string& err) {
  for (const char* state : kStates) {
    const std::string line = std::string(state) + "\n";
    if (err.size() >= line.size() && err.compare(err.size() - line.size(), line.size(), line) == 0)
      return true;
  }
  return false;
}

TEST_F(MpmanProgram, AFailedDirectoryWriteSaysWhichDirectoryThePlayerHolds) {
  Write("a.bin", Pattern(20000, 1));
  Write("b.bin", Pattern(9000, 2));
  ASSERT_EQ(OnPlayer({"-q", "put", "a.bin", "b.bin"}).status, 0);
  const std::string image = Read("player.img");
  int writesCut = 0;
  for (const std::vector<std::string>& job :
       std::vector<std::vector<std::string>>{{"rm", "2"}, {"put", "a.bin"}}) {
    bool done = false;
    for (long cut = 50000; cut < 4000000 && !done; cut += 50000) {
      Write("player.img", image);
      Outcome run = OnPlayer(job, ",powercut=" + std::to_string(cut));
      done = run.status == 0;
      if (run.err.find("cannot write the player's directory: ") == std::string::npos) continue;
      ++writesCut;
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(EndsWithAState(run.err)) << job.front() << " cut at " << cut << ":\n" << run.err;
    }
    EXPECT_TRUE(done) << job.front() << " never got through";
  }
  EXPECT_GT(writesCut, 0) << "no cut fell into a directory write";
}

}  // namespace
}  // namespace mpman::cli::test
