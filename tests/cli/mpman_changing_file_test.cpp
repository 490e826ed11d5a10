// A file that changes while mpman put sends it: the outcome says what the player holds.
//
// The program's trace goes into a pipe the test reads; once the test stops reading, the
// program stops at its next port access, in the middle of the file's blocks, until the file
// has been changed. No timing is involved: the trace of one block is far longer than what
// the pipe and the program's buffer hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/cli/mpman_fixture.h"

namespace mpman::cli::test {
namespace {

constexpr std::size_t kFileBytes = 400000;
// Past the directory read and the first blocks of the file (the whole trace of a put of a
// one-block file is under 3 MB), and far from its last block (the trace of 400,000 bytes is
// over 20 MB).
constexpr std::size_t kTraceBeforeTheChange = 6000000;

// Reads the pipe: up to limit bytes, or to its end when limit is 0. The bytes read.
std::size_t Drain(int fd, std::size_t limit) {
  char buffer[65536];
  std::size_t total = 0;
  while (limit == 0 || total < limit) {
    std::size_t want = sizeof buffer;
    if (limit != 0 && limit - total < want) want = limit - total;
    const ssize_t got = read(fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

struct Case {
  const char* name;
  std::function<void(const std::string& path)> change;
  int status;
  const char* words;   // in stderr
  bool changed;        // a change is told
  bool stored;         // the player holds row 1
  std::size_t copied;  // how many bytes of the file before the change row 1 holds
};

class ChangingFile : public MpmanProgram {
 protected:
  // mpman put f.bin, with the change made while its blocks are being sent.
  Outcome PutWhileChanging(const std::function<void(const std::string&)>& change) {
    const std::string trace = Path("trace");
    EXPECT_EQ(mkfifo(trace.c_str(), 0600), 0);
    Child child({folder_.path(), {}, ""},
                {"--port", "sim:player.img", "--trace", "trace", "put", "f.bin"});
    const int fd = open(trace.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(Drain(fd, kTraceBeforeTheChange), kTraceBeforeTheChange);
    change(Path("f.bin"));
    Drain(fd, 0);
    close(fd);
    return child.Finish();
  }
};

void Rewrite(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

// A modification time well after the one the file had, whatever the file system's grain.
void MoveModificationTime(const std::string& path) {
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  struct timespec times[2] = {status.st_atim, status.st_mtim};
  times[1].tv_sec += 5;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(ChangingFile, PutSaysWhatThePlayerHoldsOfAFileThatChangedWhileItWasSent) {
  const std::string original = Pattern(kFileBytes, 7);
  const Case cases[] = {
      {"unchanged", [](const std::string&) {}, 0, "mpman: stored 1 file, 400,000 bytes", false,
       true, kFileBytes},
      {"grown",
       [](const std::string& path) {
         std::FILE* file = std::fopen(path.c_str(), "ab");
         ASSERT_NE(file, nullptr);
         const std::string more = Pattern(100000, 8);
         ASSERT_EQ(std::fwrite(more.data(), 1, more.size(), file), more.size());
         std::fclose(file);
       },
       1,
       "mpman: f.bin grew while it was sent: row 1 holds its first 400,000 bytes (400.0 kB), not "
       "the 500,000 bytes (500.0 kB) it has now; once the file is complete, replace that copy: "
       "mpman rm 1, then put the file again\n",
       true, true, kFileBytes},
      {"shrunk", [](const std::string& path) { std::filesystem::resize_file(path, 200000); }, 1,
       "mpman: cannot store f.bin: it shrank while it was sent (400,000 bytes (400.0 kB) when its "
       "sending began, 200,000 bytes (200.0 kB) now); nothing was stored, the player is as it "
       "was; put it again once the file is complete\n",
       true, false, 0},
      {"replaced by another file of the same size",
       [](const std::string& path) {
         WriteFile(path + ".new", Pattern(kFileBytes, 9));
         std::filesystem::rename(path + ".new", path);
       },
       1,
       "mpman: f.bin was replaced while it was sent: row 1 holds the file that was there when its "
       "sending began, not the one there now; to store the new one: mpman rm 1, then put the file "
       "again\n",
       true, true, kFileBytes},
      {"rewritten in place, same size",
       [](const std::string& path) {
         Rewrite(path, Pattern(kFileBytes, 10));
         MoveModificationTime(path);
       },
       1,
       "mpman: f.bin changed while it was sent: row 1 may hold a mix of its old and new bytes, not "
       "the file as it is now; once the file is complete, replace that copy: mpman rm 1, then put "
       "the file again\n",
       true, true, 0},
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }, 0,
       "mpman: note: f.bin was removed or renamed while it was sent; row 1 holds it whole, as it "
       "was when its sending began\n",
       true, true, kFileBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path("player.img"));
    std::filesystem::remove(Path("trace"));
    std::filesystem::remove_all(Path("out"));
    Write("f.bin", original);

    const Outcome put = PutWhileChanging(c.change);
    EXPECT_EQ(put.status, c.status) << put.err;
    EXPECT_NE(put.err.find(c.words), std::string::npos) << put.err;
    EXPECT_EQ(put.err.find("while it was sent") != std::string::npos, c.changed) << put.err;

    const Outcome ls = OnPlayer({"ls"});
    EXPECT_DONE(ls);
    EXPECT_EQ(ls.out.find("\n 1  ") != std::string::npos, c.stored) << ls.out;
    if (!c.stored) continue;
    std::filesystem::create_directory(Path("out"));
    EXPECT_DONE(OnPlayer({"-q", "get", "1", "-o", "out"}));
    const std::string copy = Read("out/f.bin");
    EXPECT_EQ(copy.size(), kFileBytes);
    if (c.copied != 0) {
      EXPECT_TRUE(copy == original.substr(0, c.copied));
    }
  }
}

}  // namespace
}  // namespace mpman::cli::test
