// The command line's choice of register access for a call, from the "RIOdevice" setting
// (which --port sets) and the port base:
//
//   ""               the port that libieee1284 lists with that base (ppdev, the node's group
//                    is enough), else direct access through ioperm (root)
//   "/dev/..."       that node through libieee1284
//   "sim:IMAGE,..."  the player simulator; a relative image path is taken from the folder
//                    mpman was started in, and a missing image is created as a formatted
//                    32 MB player
//
// A problem is told on the problem sink with its fix before the core reports
// "MPMan setup failed". With a trace file every access of the backend is written to it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "link/backends/port_problems.h"
#include "link/port_argument.h"
#include "link/port_provider.h"
#include "sim/image_save_hook.h"

namespace mpman::host {

// How a user (--port) or the settings ("RIOdevice", "RIOport") name a port: 888 or 0x378,
// /dev/parport0, sim:IMAGE[,options]. The core's one parser of the three forms
// (link/port_argument.h), the hosts' door to it: ParsePortArgument(text, &port, &error) fails
// with one line naming the value and the forms; WithImageFrom(port, folder) is the "sim:"
// string with a relative image taken from folder.
using ::mpman::ParsePortArgument;
using ::mpman::PortArgument;
using ::mpman::WithImageFrom;

// Whether device names the simulated player ("sim:IMAGE[,option=value...]").
bool IsSimulatedPort(const std::string& device);

// Why the simulator's large geometry is refused.
inline constexpr const char kLargeRefused[] =
    "large=1 gives the simulated player the large geometry, which mpman never uses (it talks "
    "to every player in the standard one), so every command would fail; leave it out";

class HostPortProvider final : public PortProvider {
 public:
  // startFolder: the folder relative image paths are taken from. trace: an open file for
  // the trace, or null; not owned. failure hears what makes a job fail although the core
  // reported success: a simulated image that was not saved, protocol violations. saveHook
  // takes part in every save of a simulated image (the image lock), or null; not owned.
  HostPortProvider(backends::ProblemSink sink, backends::ProblemSink failure,
                   std::string startFolder, std::FILE* trace,
                   sim::ImageSaveHook* saveHook = nullptr);

  std::unique_ptr<PortIo> OpenPort(const char* device, int base) override;
  // The save hook of the simulated players opened from now on (mpman serve takes the image's
  // lock for each job, not for the run); null for none.
  void SetSaveHook(sim::ImageSaveHook* saveHook) { saveHook_ = saveHook; }

  // --quiet: a new simulated image is made without a word.
  void SetQuiet(bool quiet) { quiet_ = quiet; }

 private:
  std::unique_ptr<PortIo> OpenBackend(const std::string& device, int base);

  backends::ProblemSink sink_;
  backends::ProblemSink failure_;
  bool quiet_ = false;
  std::string startFolder_;
  std::FILE* trace_;
  sim::ImageSaveHook* saveHook_;
};

}  // namespace mpman::host
