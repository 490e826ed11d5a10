#include "ui/console/interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace mpman::console {
namespace {

volatile std::sig_atomic_t presses = 0;
volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t cancellable = 0;
// Set before the handler can run for the job it describes; read only by the handler.
const char* volatile cancelNotice = nullptr;
volatile std::sig_atomic_t lineOpen = 0;

// Kept ready before they are needed: the handler may only unlink and rmdir them.
constexpr std::size_t kCleanupPath = 4096;
char cleanupFile[kCleanupPath];
char cleanupFolder[kCleanupPath];
volatile std::sig_atomic_t cleanupReady = 0;

void Notice(const char* text, std::size_t length) {
  // The leading line break only ends a progress line that is drawn in place.
  if (lineOpen == 0 && length > 0 && text[0] == '\n') {
    ++text;
    --length;
  }
  ssize_t written = write(STDERR_FILENO, text, length);
  (void)written;  // nothing more can be done about a lost notice inside a signal handler
}

const char* volatile terminateNotice = nullptr;
const char* volatile hangUpNotice = nullptr;

char quitFolder[kCleanupPath];
volatile std::sig_atomic_t quitFolderReady = 0;
// How deep a quit follows folders inside the quit folder; mpman makes none deeper.
constexpr int kQuitDepth = 4;

// Removes everything inside the open folder fd (closed here), folders to depth levels
// deeper. Reads the entries with getdents64, as opendir may allocate.
void EmptyFolder(int fd, int depth) {
  alignas(8) char entries[4096];
  bool removed = true;
  // Removing entries while reading moves the rest; read again until a pass removes none.
  while (removed) {
    removed = false;
    if (lseek(fd, 0, SEEK_SET) != 0) break;
    ssize_t size;
    while ((size = getdents64(fd, entries, sizeof entries)) > 0) {
      for (ssize_t at = 0; at < size;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (depth <= 0) continue;
        const int inner = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (inner < 0) continue;
        EmptyFolder(inner, depth - 1);
        if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
  close(fd);
}

// Ends the process by signal with its default action, so that the shell sees how it ended;
// 128 + signal where the signal cannot end it. Async-signal-safe.
[[noreturn]] void EndBy(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // Inside the handler the signal is blocked: raised, it would wait for the handler's end.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  kill(getpid(), signal);
  _exit(128 + signal);
}

// Only async-signal-safe calls in here and below: write, unlink, rmdir, open, getdents64,
// unlinkat, close, sigaction, sigprocmask, kill and _exit.
[[noreturn]] void QuitAtOnce(int signal) {
  if (cleanupReady != 0) {
    unlink(cleanupFile);
    rmdir(cleanupFolder);
  }
  if (quitFolderReady != 0) {
    const int fd = open(quitFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) EmptyFolder(fd, kQuitDepth);
    rmdir(quitFolder);
  }
  EndBy(signal);
}

// A terminal that closes (SIGHUP) or a kill (SIGTERM) ends mpman as a second Ctrl-C does,
// taking a download's partial file along instead of leaving it in the target folder.
void OnTerminate(int signal) {
  const char* notice = signal == SIGHUP ? hangUpNotice : terminateNotice;
  if (notice != nullptr) Notice(notice, std::strlen(notice));
  QuitAtOnce(signal);
}

void OnInterrupt(int) {
  if (presses != 0) QuitAtOnce(SIGINT);
  presses = 1;
  pending = 1;
  static const char kCancelling[] =
      "\nmpman: cancelling at the next block; press Ctrl-C again to quit at once\n";
  static const char kFinishing[] =
      "\nmpman: this step cannot be cancelled and runs to its end; press Ctrl-C again to quit "
      "at once\n";
  if (cancellable != 0 && cancelNotice != nullptr) {
    Notice(cancelNotice, std::strlen(cancelNotice));
  } else if (cancellable != 0) {
    Notice(kCancelling, sizeof kCancelling - 1);
  } else {
    Notice(kFinishing, sizeof kFinishing - 1);
  }
}

}  // namespace

bool InstallInterruptHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, nullptr) != 0) return false;
  action.sa_handler = OnTerminate;
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGHUP, &action, nullptr) == 0;
}

void SetTerminateNotices(const char* onTerminate, const char* onHangUp) {
  terminateNotice = onTerminate;
  hangUpNotice = onHangUp;
}

void SetLineOpen(bool open) {
  lineOpen = open ? 1 : 0;
}

void SetCancelNotice(const char* notice) {
  cancelNotice = notice;
}

void SetCancellable(bool value) {
  cancellable = value ? 1 : 0;
}

void SetQuitCleanup(const std::string& file, const std::string& folder) {
  cleanupReady = 0;
  if (file.empty() || file.size() >= kCleanupPath || folder.size() >= kCleanupPath) return;
  std::memcpy(cleanupFile, file.c_str(), file.size() + 1);
  std::memcpy(cleanupFolder, folder.c_str(), folder.size() + 1);
  cleanupReady = 1;
}

void SetQuitFolder(const std::string& folder) {
  quitFolderReady = 0;
  if (folder.empty() || folder.size() >= kCleanupPath) return;
  std::memcpy(quitFolder, folder.c_str(), folder.size() + 1);
  quitFolderReady = 1;
}

bool Interrupted() {
  return presses != 0;
}

void EndAfterInterrupt() {
  EndBy(SIGINT);
}

bool TakeInterrupt() {
  if (pending == 0) return false;
  pending = 0;
  return true;
}

}  // namespace mpman::console
