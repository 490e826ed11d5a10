// What a host's run offers the jobs it starts: its settings, its port provider, its clock,
// the port's name for messages, and its two ways of speaking to the user. The command line's
// run (cli/session.h) is one; mpman serve (web/) works on it without knowing the command line.
#pragma once

#include <string>

#include "base/clock.h"
#include "host/layered_settings.h"
#include "host/port_provider.h"

namespace mpman::host {

class RunServices {
 public:
  virtual ~RunServices() = default;

  virtual LayeredSettings& settings() = 0;
  virtual HostPortProvider* ports() = 0;
  // The clock of the run's waits and progress texts.
  virtual Clock& clock() = 0;
  // The port as the user chose it, for messages: "sim:player.img", "/dev/parport0", "0x378".
  virtual std::string PortName() = 0;
  // A line of mpman's own on stderr: "mpman: " + text.
  virtual void Tell(const std::string& text) = 0;
  // Tell, unless the user asked for quiet.
  virtual void Summary(const std::string& text) = 0;
};

// What the command line asks of mpman serve: --listen (empty: 127.0.0.1, a port the system
// picks) and --open.
struct ServeRequest {
  std::string listen;
  bool openBrowser = false;
};

// mpman serve (web/), handed to the command line by the program, since no host includes
// another: its exit status.
using ServeEntry = int (*)(RunServices& run, const ServeRequest& request);

}  // namespace mpman::host
