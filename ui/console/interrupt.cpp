#include "ui/console/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace mpman::console {
namespace {

volatile std::sig_atomic_t presses = 0;
volatile std::sig_atomic_t pending = 0;

// Only async-signal-safe calls in here: write and _exit.
void OnInterrupt(int) {
  if (presses != 0) _exit(130);
  presses = 1;
  pending = 1;
  static const char kNotice[] =
      "\nmpman: cancelling at the next block; press Ctrl-C again to quit at once\n";
  ssize_t written = write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
  (void)written;  // nothing more can be done about a lost notice inside a signal handler
}

}  // namespace

bool InstallInterruptHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0;
}

bool TakeInterrupt() {
  if (pending == 0) return false;
  pending = 0;
  return true;
}

}  // namespace mpman::console
