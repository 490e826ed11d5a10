// Running the built mpman as a user would: in a folder of its own, with its output captured,
// and with the clock that advances on every read (MPMAN_TEST_CLOCK), so that the retry
// pauses of a player that does not answer cost no real time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mpman::cli::test {

// The path of the built program.
std::string ProgramPath();

struct Outcome {
  int status = -1;  // exit status; 128 + N when killed by signal N
  std::string out;  // stdout
  std::string err;  // stderr
};

struct RunOptions {
  std::string folder;            // working folder
  std::vector<std::string> env;  // "NAME=value" added to the environment; "NAME=" removed
  std::string input;             // stdin; empty: /dev/null
  int openFiles = 0;             // the limit of open files (ulimit -n); 0: as the tests have it
};

// A shell script for bash to run instead of mpman, with the built mpman first on PATH, in a
// process group of its own as a terminal's job is.
struct Script {
  std::string text;
};

// Runs mpman with args and waits for it.
Outcome Run(const RunOptions& options, const std::vector<std::string>& args);

// A running mpman whose stderr can be watched while it works.
class Child {
 public:
  Child(const RunOptions& options, const std::vector<std::string>& args);
  Child(const RunOptions& options, const Script& script);
  ~Child();
  // Reads stderr until a line satisfies want; false when the child closed stderr first.
  bool WaitForLine(const std::function<bool(const std::string&)>& want);
  // Reads stdout (and stderr beside it) until stdout holds text; false when the child closed
  // stdout first.
  bool WaitForOutput(const std::string& text);
  // What the child has written on stdout so far.
  const std::string& output() const { return outcome_.out; }
  void Signal(int signal);
  // The signal to the child's whole process group, as a terminal sends Ctrl-C (for a script).
  void SignalGroup(int signal);
  pid_t pid() const { return pid_; }
  // Reads the rest of the output and waits for the child.
  Outcome Finish();

 private:
  Child(const RunOptions& options, const std::vector<std::string>& args, const Script* script);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  Outcome outcome_;
  std::string pendingErr_;
};

// Runs mpman on a pseudo-terminal (stdin, stdout and stderr all on it), writing input to it
// once the prompt text has appeared (when prompt is not empty); everything the terminal
// showed is in out.
Outcome RunOnTerminal(const RunOptions& options, const std::vector<std::string>& args,
                      const std::string& prompt, const std::string& input);

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes, at most limit of them from its start.
std::string ReadFile(const std::string& path, std::size_t limit = SIZE_MAX);
// Bytes of a simple pattern that differs from block to block.
std::string Pattern(std::size_t size, unsigned seed);

}  // namespace mpman::cli::test
