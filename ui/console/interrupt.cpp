#include "ui/console/interrupt.h"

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

// Only async-signal-safe calls in here and below: write, unlink, rmdir and _exit.
[[noreturn]] void QuitAtOnce(int status) {
  if (cleanupReady != 0) {
    unlink(cleanupFile);
    rmdir(cleanupFolder);
  }
  _exit(status);
}

// A terminal that closes (SIGHUP) or a kill (SIGTERM) ends mpman as a second Ctrl-C does,
// taking a download's partial file along instead of leaving it in the target folder.
void OnTerminate(int signal) {
  QuitAtOnce(128 + signal);
}

void OnInterrupt(int) {
  if (presses != 0) QuitAtOnce(130);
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

bool TakeInterrupt() {
  if (pending == 0) return false;
  pending = 0;
  return true;
}

}  // namespace mpman::console
