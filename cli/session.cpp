#include "cli/session.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/settings_file.h"
#include "host/settings_warnings.h"
#include "host/step_clock.h"
#include "sim/sim_player.h"
#include "ui/console/interrupt.h"

namespace mpman::cli {
namespace {

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

console::ProgressMode ModeFor(const CliOptions& options) {
  if (options.quiet) return console::ProgressMode::kQuiet;
  return isatty(STDERR_FILENO) == 1 ? console::ProgressMode::kLive : console::ProgressMode::kPlain;
}

}  // namespace

Session::Session(const CliOptions& options) : options_(options) {}

Session::~Session() {
  ClosePlayer();
  CloseTrace();
}

bool Session::CloseTrace() {
  if (trace_ == nullptr) return true;
  // The tracing port writes without looking at the results; a failed write is only seen in
  // the stream's error indicator.
  bool failed = std::ferror(trace_) != 0;
  errno = 0;
  failed = std::fclose(trace_) != 0 || failed;
  trace_ = nullptr;
  if (failed) {
    std::fprintf(stderr, "mpman: writing the trace file %s failed%s%s\n", options_.trace.c_str(),
                 errno != 0 ? ": " : "", errno != 0 ? std::strerror(errno) : "");
  }
  return !failed;
}

bool CommandWrites(const CliOptions& options) {
  switch (options.command) {
    case Command::kCheck:
      return options.repair && !options.dryRun;
    case Command::kLs:
    case Command::kGet:
    case Command::kMap:
    case Command::kRecover:
    case Command::kPorts:
      return false;
    case Command::kPut:
    case Command::kRm:
    case Command::kMv:
    case Command::kOrder:
      return !options.dryRun;
    default:
      return true;
  }
}

bool UsesSettings(const CliOptions& options) {
  if (options.command == Command::kPorts) return false;
  // --port stands for RIOport and RIOdevice; RIOSPath is get's folder without -o.
  if (options.port.empty()) return true;
  return options.command == Command::kGet && options.outputFolder.empty();
}

bool Session::LockSimulatedImage() {
  const std::string device = settings_->Get(host::kDeviceKey, "");
  if (!host::IsSimulatedPort(device)) return true;
  sim::SimOptions simOptions;
  std::string problem;
  // A malformed option string is told when the port is opened.
  if (!sim::ParseSimOptions(device, &simOptions, &problem) || simOptions.image.empty()) {
    return true;
  }
  // The image path was resolved when the settings and --port were read.
  if (!imageLock_.Take(simOptions.image, CommandWrites(options_), &problem)) {
    Tell(problem);
    return false;
  }
  guard_.Guard(simOptions.image, "the simulated player's image that this run has open");
  return true;
}

int Session::Finish(int status) {
  ClosePlayer();
  bool traced = CloseTrace();
  return status == host::kExitOk && !traced ? host::kExitFailed : status;
}

std::string Session::PortName() {
  if (!options_.port.empty()) return options_.port;
  if (!settings_) return {};
  std::string device = settings_->PortDevice();
  if (!device.empty()) return device;
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(settings_->PortBase()));
  return std::string("port ") + text;
}

void Session::OnCoreMessage(const std::string& text) {
  // No job of mpman's shows the core's message boxes; one that came would be told as it stands.
  failed_ = true;
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Tell(line + failureNote_);
}

void Session::TellFailure(const player::Status& status, host::Task task, bool cancelled) {
  failed_ = true;
  // The port's own problem, told with its fix, is the reason; "cannot open the port" after
  // it would only say it again.
  if (portProblemTold_ && status.IsPortUnavailable()) return;
  host::FailureContext context;
  context.port = PortName();
  context.item = ui_->currentItem();
  context.cancelled = cancelled;
  const bool noPlayer = status.IsPortUnavailable() || status.IsPlayerAbsent();
  Tell(host::FailureLine(status, task, context) + failureNote_ +
       (noPlayer ? defaultPortNote_ : ""));
}

bool Session::Start(int* status) {
  startFolder_ = CurrentFolder();
  ui_ = std::make_unique<console::ConsoleUi>(ModeFor(options_), stderr);

  // Made absolute, because get may change into the download folder before the call.
  std::string config = options_.config.empty() ? host::DefaultSettingsPath() : options_.config;
  if (!config.empty() && config[0] != '/' && !startFolder_.empty()) {
    config = startFolder_ + "/" + config;
  }
  // The core's reader takes an unreadable file for an absent one, which would run the job
  // silently on the default port. A file named by --config is read whatever the command;
  // the default one matters only when the command would use a setting of it (an unreadable
  // home folder stops no mpman -p 0x378 ls).
  host::SettingsFile file;
  if (!config.empty()) {
    std::string problem;
    // Named as the user gave it: mpman is still in the folder it was started in.
    const std::string& path = options_.config.empty() ? config : options_.config;
    if (host::ReadSettingsFile(path, &file, &problem) == 0) {
      if (!options_.config.empty() || UsesSettings(options_)) {
        Tell(problem);
        *status = host::kExitFailed;
        return false;
      }
      file = host::SettingsFile{};
    } else if (!options_.config.empty() && !file.exists) {
      Tell("there is no settings file " + options_.config + " (--config)");
      *status = host::kExitFailed;
      return false;
    }
  }
  settings_ = std::make_unique<host::LayeredSettings>(file.text);
  if (file.exists) {
    const host::SettingsReport report =
        host::SettingsWarnings(config, file.text, !options_.port.empty());
    for (const std::string& warning : report.warnings) Tell("warning: " + warning);
    if (!report.refusal.empty()) {
      Tell(report.refusal);
      *status = host::kExitFailed;
      return false;
    }
    const std::string unresolved = host::ResolveSettingsPaths(*settings_, config);
    if (!unresolved.empty()) {
      Tell(unresolved);
      *status = host::kExitFailed;
      return false;
    }
    guard_.Guard(config, "the settings file of this run");
  }

  // Nobody chose a port: a problem with the default one says how to choose.
  if (options_.port.empty() && settings_->Get(host::kPortKey, "").empty() &&
      settings_->Get(host::kDeviceKey, "").empty()) {
    defaultPortNote_ =
        "; no port was chosen, so mpman tried the default base 0x378: give --port P (a base, "
        "/dev/parportN or sim:IMAGE) or set RIOport or RIOdevice in [Vornex] of " +
        (config.empty() ? std::string("~/.config/mpman/VORNEX.INI") : config) +
        " (mpman --help describes both)";
  }

  if (!options_.port.empty()) {
    host::PortArgument choice;
    std::string error;
    if (!host::ParsePortArgument(options_.port, &choice, &error)) {
      Tell("--port: " + error);
      *status = host::kExitUsage;
      return false;
    }
    switch (choice.kind) {
      case host::PortArgument::kBase:
        settings_->Override(host::kPortKey, std::to_string(choice.base));
        settings_->Override(host::kDeviceKey, "");
        break;
      case host::PortArgument::kNode:
        settings_->Override(host::kDeviceKey, choice.text);
        break;
      case host::PortArgument::kSim:
        // A relative image is taken from the folder mpman was started in.
        settings_->Override(host::kDeviceKey, host::WithImageFrom(choice, startFolder_));
        break;
    }
  }

  // A simulated player is used by one mpman at a time; the port list touches no player, and
  // mpman serve takes the lock for each of its jobs, so that the player is free between them.
  if (options_.command != Command::kPorts && options_.command != Command::kServe &&
      !LockSimulatedImage()) {
    // An image in use (or read-only for a command that writes): nothing was tried.
    unusable_ = true;
    *status = host::kExitUnusable;
    return false;
  }

  if (!options_.trace.empty()) {
    std::string held;
    trace_ = host::OpenToWrite(guard_, options_.trace, &held);
    if (trace_ == nullptr && !held.empty()) {
      Tell("--trace " + options_.trace + " is " + held +
           "; nothing was written: give --trace a file of its own");
      *status = host::kExitUsage;
      return false;
    }
    if (trace_ == nullptr) {
      Tell("cannot write the trace file " + options_.trace + ": " + std::strerror(errno));
      *status = host::kExitFailed;
      return false;
    }
    guard_.Guard(options_.trace, "the trace file that this run writes");
  }

  ports_ = std::make_unique<host::HostPortProvider>(
      [this](const std::string& problem) {
        portProblemTold_ = true;
        Tell(problem + defaultPortNote_);
      },
      [this](const std::string& problem) {
        failed_ = true;
        Tell(problem);
      },
      startFolder_, trace_, &imageLock_);
  ports_->SetQuiet(options_.quiet);
  ui_->SetMessageSink([this](const std::string& text) { OnCoreMessage(text); });
  if (std::getenv("MPMAN_TEST_CLOCK") != nullptr) testClock_ = std::make_unique<host::StepClock>();
  return true;
}

player::Result Session::ConnectPlayer() {
  ClosePlayer();
  // Read as the plug-in reads them: "RIOport" in decimal (0 is 888), "RIOdevice" as it stands.
  const std::int32_t base = settings_->PortBase();
  port_ = ports_->OpenPort(settings_->PortDevice().c_str(), base);
  player_ = std::make_unique<player::PlayerSession>(port_.get(), clock());
  player::Result connected = player_->Connect(base);
  if (!connected) unusable_ = true;
  return connected;
}

bool Session::OpenPlayer(player::CheckReport* check) {
  player::Result connected = ConnectPlayer();
  if (!connected) {
    TellFailure(connected, host::Task::kOpen);
    return false;
  }
  player::Result read = check != nullptr ? player_->Check(check) : player_->ReadDirectory();
  if (!read) {
    unusable_ = true;
    TellFailure(read, host::Task::kOpen);
    return false;
  }
  return true;
}

void Session::ClosePlayer() {
  // The session first: it gives the port back, and the port may still report.
  player_.reset();
  port_.reset();
}

int Session::ExitStatus(int result) const {
  return result == 1 && ui_->messages().empty() && !failed_ ? host::kExitOk : host::kExitFailed;
}

void Session::Tell(const std::string& text) {
  if (ui_) {
    ui_->Note("mpman: " + text);
  } else {
    std::fprintf(stderr, "mpman: %s\n", text.c_str());
  }
}

void Session::Summary(const std::string& text) {
  if (!options_.quiet) Tell(text);
}

}  // namespace mpman::cli
