#include "web/serve_command.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "host/exit_status.h"
#include "host/image_lock.h"
#include "host/port_provider.h"
#include "sim/sim_player.h"
#include "ui/console/interrupt.h"
#include "web/serve_guard.h"
#include "web/serve_server.h"
#include "web/serve_session_player.h"

extern char** environ;

namespace mpman::web {
namespace {

// A folder of mpman's own under $TMPDIR (else /tmp), readable by this user only.
// The words of a first Ctrl-C: with no job under way (or the server's own read of the
// directory) the server stops at once; a job that moves files stops at its next block; any
// other runs to its end first.
constexpr const char kIdleNotice[] = "\nmpman: stopping the server\n";
constexpr const char kTransferNotice[] =
    "\nmpman: cancelling the job at its next block, then stopping the server; press Ctrl-C "
    "again to quit at once\n";
// Why the server stops when it is told to from outside.
constexpr const char kTerminateNotice[] = "mpman: stopping the server: it was sent SIGTERM\n";
constexpr const char kHangUpNotice[] = "mpman: stopping the server: its terminal closed (SIGHUP)\n";
constexpr const char kStepNotice[] =
    "\nmpman: stopping the server once the job that runs has ended; press Ctrl-C again to "
    "quit at once\n";

const char* NoticeFor(const std::string& kind) {
  if (kind.empty() || kind == "read") return kIdleNotice;
  if (kind == "upload" || kind == "download" || kind == "recover" || kind == "recover-file") {
    return kTransferNotice;
  }
  return kStepNotice;
}

bool MakeFolder(std::string* folder, std::string* problem) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mpman-serve-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *problem = "cannot make a temporary folder from " + pattern + ": " + std::strerror(errno);
    return false;
  }
  *folder = pattern;
  return true;
}

// Starts the desktop's browser on url without waiting for it.
void OpenBrowser(const std::string& url, host::RunServices& session) {
  char program[] = "xdg-open";
  std::string address = url;
  char* argv[] = {program, address.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
    session.Tell("warning: cannot start xdg-open; open the address by hand");
    return;
  }
  // xdg-open hands the address to the browser and ends; reap it so that it leaves no zombie.
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}

// A port opened for one job with the image's lock it holds: the port is closed (a simulated
// player saves its image) before the lock is given back.
class JobPort final : public player::PortIo {
 public:
  JobPort(host::HostPortProvider& ports, std::unique_ptr<host::ImageLock> lock,
          std::unique_ptr<player::PortIo> port)
      : ports_(ports), lock_(std::move(lock)), port_(std::move(port)) {}
  ~JobPort() override {
    port_.reset();
    ports_.SetSaveHook(nullptr);
  }
  JobPort(const JobPort&) = delete;
  JobPort& operator=(const JobPort&) = delete;

  int Open(int portBase) override { return port_->Open(portBase); }
  void Close() override { port_->Close(); }
  std::uint8_t In(std::uint16_t address) override { return port_->In(address); }
  void Out(std::uint16_t address, std::uint8_t value) override { port_->Out(address, value); }

 private:
  host::HostPortProvider& ports_;
  std::unique_ptr<host::ImageLock> lock_;
  std::unique_ptr<player::PortIo> port_;
};

// The image of a simulated player, or "" for any other port (and for options that do not
// parse: opening the port tells why).
std::string SimulatedImage(const std::string& device) {
  if (!host::IsSimulatedPort(device)) return {};
  sim::SimOptions options;
  std::string problem;
  if (!sim::ParseSimOptions(device, &options, &problem)) return {};
  return options.image;
}

std::unique_ptr<player::PortIo> OpenForJob(host::HostPortProvider& ports, const std::string& device,
                                           int base, const std::string& image, bool writes,
                                           std::string* problem) {
  auto lock = std::make_unique<host::ImageLock>();
  if (!image.empty() && !lock->Take(image, writes, problem)) return nullptr;
  ports.SetSaveHook(lock.get());
  std::unique_ptr<player::PortIo> port = ports.OpenPort(device.c_str(), base);
  if (!port) {
    ports.SetSaveHook(nullptr);
    return nullptr;
  }
  return std::make_unique<JobPort>(ports, std::move(lock), std::move(port));
}

}  // namespace

bool ParseListen(const std::string& text, std::string* address, int* port, std::string* problem) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    *problem =
        "--listen takes ADDR:PORT, e.g. 127.0.0.1:8080 ([::1]:8080 for IPv6), not '" + text + "'";
    return false;
  }
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.back() != ']') {
      *problem = "--listen: an IPv6 address goes in brackets, as [::1]:8080";
      return false;
    }
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    *problem = "--listen: an IPv6 address goes in brackets, as [::1]:8080";
    return false;
  }
  const std::string digits = text.substr(colon + 1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(digits) > 65535) {
    *problem = "--listen: the port is a number from 0 to 65535, not '" + digits + "'";
    return false;
  }
  // Only an address of this machine can be listened on (or localhost, its loopback); a name
  // would be looked up, and a malformed address would only come back as a failed bind.
  unsigned char parsed[sizeof(in6_addr)];
  const bool v6 = host.find(':') != std::string::npos;
  if (IsLoopback(host) && !v6 && host.find_first_not_of("0123456789.") != std::string::npos) {
    host = "localhost";
  } else if (inet_pton(v6 ? AF_INET6 : AF_INET, host.c_str(), parsed) != 1) {
    *problem = "--listen: '" + host +
               "' is no IP address; give this machine's own, such as 127.0.0.1, 0.0.0.0 (every "
               "address) or [::1]";
    return false;
  }
  *address = host;
  *port = std::stoi(digits);
  return true;
}

int RunServe(host::RunServices& session, const host::ServeRequest& request) {
  std::string address = "127.0.0.1";
  int port = 0;
  std::string problem;
  if (!request.listen.empty() && !ParseListen(request.listen, &address, &port, &problem)) {
    session.Tell(problem + " (mpman serve --help)");
    return host::kExitUsage;
  }
  if (!IsLoopback(address)) {
    session.Tell("warning: listening on " + address +
                 ", which other machines may reach; whoever has the address with its token "
                 "can use the player, over plain HTTP");
  }

  // From before the folder is made: a kill or a second Ctrl-C takes it along from then on.
  if (!console::InstallInterruptHandler()) {
    session.Tell(std::string("cannot catch Ctrl-C: ") + std::strerror(errno));
  }
  std::string folder;
  if (!MakeFolder(&folder, &problem)) {
    session.Tell(problem);
    return host::kExitFailed;
  }
  console::SetQuitFolder(folder);
  console::SetTerminateNotices(kTerminateNotice, kHangUpNotice);
  const std::string device = session.settings().PortDevice();
  const int base = session.settings().PortBase();
  const std::string image = SimulatedImage(device);
  PortOpener open = [&session, device, base, image](bool writes, std::string* why) {
    return OpenForJob(*session.ports(), device, base, image, writes, why);
  };
  std::unique_ptr<ServePlayer> player =
      MakeSessionPlayer(open, base, session.clock(), session.PortName());

  int status = host::kExitOk;
  {
    // As many connections as the open files allow, with room left for what a job opens.
    rlimit files{};
    const long openFiles = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                               ? static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1L << 20))
                               : 1L << 20;
    ServeServer server(*player, folder, MakeToken(), httpd::LimitsForOpenFiles(openFiles));
    if (!server.Bind(address, port, &problem)) {
      session.Tell(problem);
      status = host::kExitFailed;
    } else {
      // Ctrl-C always has something to stop here: the job that runs and the server, else the
      // server alone, which stops at once.
      console::SetCancelNotice(kIdleNotice);
      server.jobs().SetRunningHook(
          [](const std::string& kind) { console::SetCancelNotice(NoticeFor(kind)); });
      console::SetCancellable(true);
      std::printf("mpman serve: the player %s is at %s (Ctrl-C stops)\n",
                  session.PortName().c_str(), server.Url().c_str());
      std::fflush(stdout);
      if (request.openBrowser) OpenBrowser(server.Url(), session);

      std::atomic<bool> ended{false};
      // Ctrl-C is taken here, not in a job's progress: it cancels the job and stops the server.
      std::thread watcher([&] {
        while (!ended) {
          if (console::TakeInterrupt()) {
            server.Stop();
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      });
      std::string failure;
      if (!server.Run(&failure)) {
        session.Tell(failure);
        status = host::kExitFailed;
      }
      ended = true;
      watcher.join();
      server.Stop();
      session.Summary("stopped serving " + session.PortName());
    }
  }
  console::SetCancellable(false);
  console::SetCancelNotice(nullptr);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  console::SetQuitFolder("");
  console::SetTerminateNotices(nullptr, nullptr);
  if (error) {
    session.Tell("cannot remove the temporary folder " + folder + ": " + error.message());
    status = host::kExitFailed;
  }
  return status;
}

}  // namespace mpman::web
