/*
 * Runs the mpman program, or a bash script that can call it, as a child process and collects its
 * output and exit status for the tests. Child forks and wires up three pipes; its waiting methods
 * and Finish poll stdout and stderr into one Outcome, and Finish drains both before it reaps the
 * process. Stderr text read before a test asked for it stays in pendingErr_, shared by the waiting
 * methods and Finish. RunOnTerminal shares Exec with Child but puts the program on a
 * pseudo-terminal. Helpers for temporary folders, files and repeatable test bytes follow.
 */
#include "tests/cli/program_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mpman::cli::test {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The child's side: folder, environment, then the program. Only calls that are safe after
// fork in a threaded parent are made once the argument vectors are built.
[[noreturn]] void Exec(const RunOptions& options, const std::vector<std::string>& args,
                       const Script* script = nullptr) {
  // The child is a copy of the test process, so every failure here leaves by _exit: exit would run
  // the parent's exit handlers and flush its buffered output a second time.
  if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
  if (options.openFiles > 0) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    limit.rlim_cur = static_cast<rlim_t>(options.openFiles);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  // A settings file of the person running the tests must not change what mpman does.
  setenv("HOME", options.folder.empty() ? "/nonexistent" : options.folder.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("MPMAN_TEST_CLOCK", "1", 1);
  // These come after the defaults above, so an entry can override them. With "A=b", eq is 1 and
  // the size 3, so A becomes b; with "A=", eq + 1 equals the size 2 and A is removed.
  for (const std::string& entry : options.env) {
    std::size_t eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    // "NAME=" removes the variable, so that a test can run with the real clock.
    if (eq + 1 >= entry.size()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), entry.substr(eq + 1).c_str(), 1);
    }
  }
  std::string program = ProgramPath();
  if (script != nullptr) {
    const std::string folder = program.substr(0, program.rfind('/'));
    const char* path = std::getenv("PATH");
    setenv("PATH", (folder + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    // The script leads its own process group, whose id is its pid, so a kill on -pid_ reaches the
    // commands it starts too.
    if (setpgid(0, 0) != 0) _exit(124);
    execl("/bin/bash", "bash", "-c", script->text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<char*> argv;
  argv.push_back(program.data());
  // execv wants writable char pointers. They point into copy, which must not change once they are
  // taken.
  std::vector<std::string> copy = args;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// A death by signal is reported as shells do it: SIGKILL, 9, becomes 137.
int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Reads what is there on fd into out; false at the end of the stream.
bool ReadSome(int fd, std::string* out) {
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    out->append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // An interrupted read is not the end: the caller simply comes round again. Other errors count as
  // the end, which is how the terminal's EIO stops RunOnTerminal.
  if (n < 0 && errno == EINTR) return true;
  return false;
}

}  // namespace

std::string ProgramPath() {
#ifdef MPMAN_PROGRAM
  return MPMAN_PROGRAM;
#else
  const char* build = std::getenv("MPMAN_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/cli/mpman";
#endif
}

Child::Child(const RunOptions& options, const std::vector<std::string>& args)
    : Child(options, args, nullptr) {}

Child::Child(const RunOptions& options, const Script& script) : Child(options, {}, &script) {}

Child::Child(const RunOptions& options, const std::vector<std::string>& args,
             const Script* script) {
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) Fail("pipe");
  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
        dup2(err[1], STDERR_FILENO) < 0) {
      _exit(125);
    }
    // The originals must go once they are duplicated: a child still holding in[1] would never see
    // the end of its own input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    Exec(options, args, script);
  }
  // If the parent kept the write ends open, its reads would never reach the end of the stream and
  // Finish would not return.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is small; a pipe holds it whole, and closing it is the end of input.
  if (!options.input.empty()) {
    ssize_t written = write(in[1], options.input.data(), options.input.size());
    if (written != static_cast<ssize_t>(options.input.size())) Fail("writing the input");
  }
  close(in[1]);
  outFd_ = out[0];
  errFd_ = err[0];
}

// Finish sets pid_ to -1, so only a child that was not finished is killed here, then reaped so
// that no zombie stays.
Child::~Child() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);  // a script's group, mpman inside it included
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

void Child::SignalGroup(int signal) {
  if (pid_ > 0) kill(-pid_, signal);
}

// Lines are used up in order, up to the wanted one. If "a" is wanted from "a\nb\n", "a\n" moves to
// the outcome and "b\n" stays for the next call. False means stderr ended first.
bool Child::WaitForLine(const std::function<bool(const std::string&)>& want) {
  while (true) {
    std::size_t end;
    while ((end = pendingErr_.find('\n')) != std::string::npos) {
      std::string line = pendingErr_.substr(0, end);
      outcome_.err += pendingErr_.substr(0, end + 1);
      pendingErr_.erase(0, end + 1);
      if (want(line)) return true;
    }
    // Stdout is drained as well, or a child blocked on a full pipe would never write the awaited
    // line. poll skips a descriptor of -1.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) Fail("poll");
    if (fds[0].revents != 0 && outFd_ >= 0 && !ReadSome(outFd_, &outcome_.out)) {
      close(outFd_);
      outFd_ = -1;
    }
    if (fds[1].revents != 0 && !ReadSome(errFd_, &pendingErr_)) return false;
  }
}

// Searches all stdout so far, so text that came earlier counts at once. Stderr read meanwhile goes
// to pendingErr_, where WaitForLine still finds it.
bool Child::WaitForOutput(const std::string& text) {
  while (outcome_.out.find(text) == std::string::npos) {
    if (outFd_ < 0) return false;
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) Fail("poll");
    if (fds[0].revents != 0 && !ReadSome(outFd_, &outcome_.out)) {
      close(outFd_);
      outFd_ = -1;
    }
    if (fds[1].revents != 0 && errFd_ >= 0 && !ReadSome(errFd_, &pendingErr_)) {
      close(errFd_);
      errFd_ = -1;
    }
  }
  return true;
}

void Child::Signal(int signal) {
  if (kill(pid_, signal) != 0) Fail("kill");
}

Outcome Child::Finish() {
  // Pending text is older than what is still in the pipe, so it goes first.
  outcome_.err += pendingErr_;
  pendingErr_.clear();
  while (outFd_ >= 0 || errFd_ >= 0) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    if (outFd_ >= 0 && fds[0].revents != 0 && !ReadSome(outFd_, &outcome_.out)) {
      close(outFd_);
      outFd_ = -1;
    }
    if (errFd_ >= 0 && fds[1].revents != 0 && !ReadSome(errFd_, &outcome_.err)) {
      close(errFd_);
      errFd_ = -1;
    }
  }
  // Waiting comes after both streams have ended: a child stuck on a full pipe would never exit.
  int raw = 0;
  if (waitpid(pid_, &raw, 0) != pid_) Fail("waitpid");
  pid_ = -1;
  outcome_.status = StatusOf(raw);
  return outcome_;
}

Outcome Run(const RunOptions& options, const std::vector<std::string>& args) {
  return Child(options, args).Finish();
}

Outcome RunOnTerminal(const RunOptions& options, const std::vector<std::string>& args,
                      const std::string& prompt, const std::string& input) {
  int master = -1;
  // The terminal is the child's stdin, stdout and stderr at once, so both outputs arrive in
  // outcome.out and outcome.err stays empty.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) Fail("forkpty");
  if (pid == 0) Exec(options, args);

  Outcome outcome;
  bool answered = prompt.empty();
  if (answered && !input.empty()) {
    if (write(master, input.data(), input.size()) < 0) Fail("writing to the terminal");
  }
  // Reading the master ends with EIO once the child and its terminal are gone.
  while (ReadSome(master, &outcome.out)) {
    // The whole output is searched, so a prompt split over two reads is still found; answered
    // keeps the input from being sent twice.
    if (!answered && outcome.out.find(prompt) != std::string::npos) {
      answered = true;
      if (write(master, input.data(), input.size()) < 0) Fail("writing to the terminal");
    }
  }
  close(master);
  int raw = 0;
  if (waitpid(pid, &raw, 0) != pid) Fail("waitpid");
  outcome.status = StatusOf(raw);
  return outcome;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mpman_cli_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

// Opening at the end makes tellg the file's size. A failure comes back as text, so a comparison in
// a test shows it instead of an exception.
std::string ReadFile(const std::string& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return "<no file " + path + ">";
  auto size = static_cast<std::size_t>(file.tellg());
  std::string bytes(std::min(size, limit), '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) return "<cannot read " + path + ">";
  return bytes;
}

// The same size and seed give the same bytes, and a shorter pattern is the start of a longer one.
// The state wraps as unsigned arithmetic does; bits 16 to 23 are taken because the lowest bits of
// such a generator repeat quickly. Seed 0 starts at state 1, steps to 1103527590 and yields 0xC6
// first.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

}  // namespace mpman::cli::test
