#include "host/port_provider.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "host/image_lock.h"
#include "link/backends/direct_io_port.h"
#include "link/backends/ieee1284_port.h"
#include "link/port_argument.h"
#include "sim/sim_player.h"
#include "sim/trace_port.h"

namespace mpman::host {
namespace {

// The trace wrapper with the backend it watches, so that the call owns both as one port.
class TracedPort final : public PortIo {
 public:
  TracedPort(std::unique_ptr<PortIo> inner, std::FILE* file)
      : inner_(std::move(inner)), trace_(*inner_, file) {}
  int Open(int base) override { return trace_.Open(base); }
  void Close() override { trace_.Close(); }
  std::uint8_t In(std::uint16_t port) override { return trace_.In(port); }
  void Out(std::uint16_t port, std::uint8_t value) override { trace_.Out(port, value); }

 private:
  std::unique_ptr<PortIo> inner_;
  sim::TracePort trace_;
};

// The simulated player, telling what a user of a real one would never see silently: an image
// that could not be saved, and accesses that broke the protocol.
class SimulatedPort final : public PortIo {
 public:
  SimulatedPort(std::unique_ptr<sim::SimPlayer> player, backends::ProblemSink sink)
      : player_(std::move(player)), sink_(std::move(sink)) {}
  ~SimulatedPort() override {
    Close();
    if (player_->violationCount() > 0) {
      sink_("the simulated player saw " + std::to_string(player_->violationCount()) +
            " protocol violations, the first: " + player_->violations().front());
    }
  }
  SimulatedPort(const SimulatedPort&) = delete;
  SimulatedPort& operator=(const SimulatedPort&) = delete;

  int Open(int base) override { return player_->Open(base); }
  void Close() override {
    player_->Close();
    if (!player_->saveError().empty() && player_->saveError() != told_) {
      told_ = player_->saveError();
      sink_("the simulated player's image was not saved: " + told_);
    }
  }
  std::uint8_t In(std::uint16_t port) override { return player_->In(port); }
  void Out(std::uint16_t port, std::uint8_t value) override { player_->Out(port, value); }

 private:
  std::unique_ptr<sim::SimPlayer> player_;
  backends::ProblemSink sink_;
  std::string told_;
};

// Options that shape a new image say nothing to an image that exists: they are told as
// ignored instead of passing silently.
void WarnNewImageOptions(const std::string& device, const sim::SimOptions& options,
                         const sim::SimPlayer& player) {
  auto given = [&](const char* name) {
    return device.find(std::string(",") + name + "=") != std::string::npos;
  };
  std::string ignored;
  auto add = [&](const std::string& text) { ignored += (ignored.empty() ? "" : ", ") + text; };
  if (given("blocks") && options.blocks != player.blockCount()) {
    add(fmt::format("blocks={} (it has {} blocks)", options.blocks, player.blockCount()));
  }
  if (given("bad")) add("bad (its block map names its bad blocks)");
  if (given("spare")) add("spare (its block map keeps its own)");
  if (ignored.empty()) return;
  std::fprintf(stderr,
               "mpman: warning: the simulated player %s exists, so options for a new image do "
               "not change it: %s; give a new image's path for another player\n",
               options.image.c_str(), ignored.c_str());
}

}  // namespace

HostPortProvider::HostPortProvider(backends::ProblemSink sink, backends::ProblemSink failure,
                                   std::string startFolder, std::FILE* trace,
                                   sim::ImageSaveHook* saveHook)
    : sink_(std::move(sink)),
      failure_(std::move(failure)),
      startFolder_(std::move(startFolder)),
      trace_(trace),
      saveHook_(saveHook) {}

std::unique_ptr<PortIo> HostPortProvider::OpenPort(const char* device, int base) {
  std::unique_ptr<PortIo> port = OpenBackend(device != nullptr ? device : "", base);
  if (port && trace_ != nullptr) return std::make_unique<TracedPort>(std::move(port), trace_);
  return port;
}

std::unique_ptr<PortIo> HostPortProvider::OpenBackend(const std::string& device, int base) {
  std::string problem;
  if (device.empty()) {
    if (base <= 0) {
      sink_("port base " + std::to_string(base) + " is no I/O port address");
      return nullptr;
    }
    auto listed = backends::Ieee1284Port::ByBase(static_cast<unsigned long>(base), sink_, &problem);
    if (listed) return listed;
    // libieee1284 could not look, or lists no port there: direct access is all that is left.
    if (!problem.empty()) sink_(problem);
    return std::make_unique<backends::DirectIoPort>(sink_);
  }

  if (IsSimulatorDevice(device)) {
    sim::SimOptions options;
    if (!sim::ParseSimOptions(device, &options, &problem)) {
      sink_(problem);
      return nullptr;
    }
    if (options.large) {
      sink_(kLargeRefused);
      return nullptr;
    }
    // A relative image is left as it stands: the session resolved --port and the settings.
    // Saved beside the file a link leads to, so that the link stays one.
    if (!options.image.empty()) options.image = ImageTarget(options.image);
    options.saveHook = saveHook_;
    struct stat status {};
    const bool existing =
        !options.image.empty() && stat(options.image.c_str(), &status) == 0 && status.st_size > 0;
    auto player = sim::SimPlayer::Create(options, &problem);
    if (!player) {
      sink_(problem);
      return nullptr;
    }
    if (existing) WarnNewImageOptions(device, options, *player);
    // A mistyped image path makes a new, empty player: said, so that it is not taken for
    // the player that was meant.
    if (!existing && !quiet_ && !options.image.empty()) {
      // Named as given where it lies in the folder mpman was started in.
      std::string shown = options.image;
      if (!startFolder_.empty() && shown.rfind(startFolder_ + "/", 0) == 0) {
        shown.erase(0, startFolder_.size() + 1);
      }
      std::fprintf(stderr, "mpman: created a new simulated player %s\n", shown.c_str());
    }
    return std::make_unique<SimulatedPort>(std::move(player), failure_);
  }

  if (device[0] == '/') {
    auto node = backends::Ieee1284Port::ByNode(device, sink_, &problem);
    if (!node) sink_(problem);
    return node;
  }

  sink_("RIOdevice '" + device +
        "' is neither a device node (/dev/parport0) nor a simulator (sim:IMAGE[,options])");
  return nullptr;
}

bool IsSimulatedPort(const std::string& device) {
  return IsSimulatorDevice(device);
}

}  // namespace mpman::host
