/*
 * Finds parallel ports through libieee1284 and runs the link's register accesses over one of them.
 * ByNode and ByBase search the library's list and hand the whole list to the new port object,
 * because the chosen entry lives inside it. Open then opens, checks, claims and sets the
 * direction, in that order, and In and Out work only while the claim is held. Refused accesses are
 * counted rather than reported one by one, and Close reports the total.
 */
#include "link/backends/ieee1284_port.h"

#include <ieee1284.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "link/backends/ieee1284_translate.h"

namespace mpman::backends {
namespace {

constexpr int kDataOffset = 0;
constexpr int kStatusOffset = 1;
constexpr int kControlOffset = 2;
// What a refused read gives: a status whose high nibble matches no awaited value, so that a
// handshake runs out instead of going on with a wrong answer.
constexpr std::uint8_t kFailedRead = 0x00;

// Any one of these modes is enough, so callers test the mask for a nonzero result.
constexpr int kBidirectionalCapabilities = CAP1284_BYTE | CAP1284_EPP | CAP1284_ECP;

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

// Where no kernel driver lists the ports, libieee1284 offers the three standard addresses
// and reaches them through /dev/port; such a port is a guess, reached as root, which is what
// direct access does too.
bool IsGuess(const parport* port) {
  return port->filename != nullptr && std::string(port->filename) == "/dev/port";
}

// The port's device node. libieee1284 leaves it out when it cannot open the node (most often
// a user outside the node's group), and such a port is still the kernel's parportN, whose
// ppdev node is /dev/parportN: that name lets the user's node match, and the access check
// tell the fix instead of a failed open.
std::string NodeOf(const parport* port) {
  if (IsGuess(port)) return {};
  if (port->filename != nullptr && port->filename[0] != '\0') return port->filename;
  std::string name = port->name != nullptr ? port->name : "";
  // "parport" has 7 characters, so the length test demands at least one character after it and the
  // search demands that all of them are digits: "parport0" gives "/dev/parport0", while "parport"
  // and "parport0a" give an empty node.
  if (name.rfind("parport", 0) == 0 && name.size() > 7 &&
      name.find_first_not_of("0123456789", 7) == std::string::npos) {
    return "/dev/" + name;
  }
  return {};
}

std::string LabelOf(const parport* port) {
  std::string node = NodeOf(port);
  if (!node.empty()) return node;
  return port->name != nullptr ? port->name : "parallel port";
}

// What stops this user from opening the port's node, with the fix; empty when nothing does.
std::string AccessProblemOf(const parport* port) {
  std::string node = NodeOf(port);
  // With no node there is nothing to check here, and the caller goes on to let ieee1284_open
  // decide.
  if (node.empty()) return {};
  std::string problem = NodeAccessProblem(node);
  bool listed = port->filename != nullptr && port->filename[0] != '\0';
  // Compares with the exact wording of NodeAccessProblem; if that text changes, the module hint
  // silently disappears.
  if (!listed && problem == node + " does not exist") {
    problem += "; the ppdev module makes it (sudo modprobe ppdev)";
  }
  return problem;
}

// The kernel's own list of the modes a port supports; TRISTATE is the byte (PS/2) mode.
bool KernelListsBidirectional(const parport* port, bool* known) {
  *known = false;
  // False with known still false means that the kernel gave no answer, as opposed to a port that
  // lacks the modes.
  if (port->name == nullptr) return false;
  std::ifstream modes(std::string("/proc/sys/dev/parport/") + port->name + "/modes");
  std::string text;
  if (!std::getline(modes, text)) return false;
  *known = true;
  return text.find("TRISTATE") != std::string::npos || text.find("EPP") != std::string::npos ||
         text.find("ECP") != std::string::npos;
}

// Finds the ports; the list must be freed with ieee1284_free_ports.
bool FindPorts(parport_list* list, std::string* problem) {
  int result = ieee1284_find_ports(list, 0);
  if (result != E1284_OK) {
    *problem =
        std::string("libieee1284 cannot list the parallel ports: ") + Ieee1284ResultText(result);
    return false;
  }
  return true;
}

}  // namespace

bool ListParallelPorts(std::vector<ParallelPortInfo>* ports, std::string* error) {
  parport_list list{};
  if (!FindPorts(&list, error)) return false;
  for (int i = 0; i < list.portc; ++i) {
    parport* port = list.portv[i];
    ParallelPortInfo info;
    info.name = port->name != nullptr ? port->name : "";
    info.node = NodeOf(port);
    info.base = port->base_addr;
    info.guessed = IsGuess(port);
    info.accessProblem = AccessProblemOf(port);

    int capabilities = 0;
    // The -1 only has to differ from E1284_OK: it leads to the else branch, where the access
    // problem already found is kept and the code is not turned into text.
    int opened = info.accessProblem.empty() ? ieee1284_open(port, 0, &capabilities) : -1;
    if (opened == E1284_OK) {
      info.bidirectional = (capabilities & kBidirectionalCapabilities) != 0;
      info.bidirectionalKnown = true;
      int closed = ieee1284_close(port);
      if (closed != E1284_OK && info.accessProblem.empty()) {
        info.accessProblem = std::string("closing failed: ") + Ieee1284ResultText(closed);
      }
    } else {
      if (info.accessProblem.empty()) {
        info.accessProblem = std::string("cannot open: ") + Ieee1284ResultText(opened);
      }
      // A port that could not be opened may still have its modes published under /proc, so the
      // listing can show them anyway.
      info.bidirectional = KernelListsBidirectional(port, &info.bidirectionalKnown);
    }
    ports->push_back(std::move(info));
  }
  // Frees the port entries too; info holds its own copies of their strings.
  ieee1284_free_ports(&list);
  return true;
}

std::unique_ptr<Ieee1284Port> Ieee1284Port::ByNode(const std::string& node, ProblemSink sink,
                                                   std::string* problem) {
  if (IsUsbPrinterNode(node)) {
    *problem = node + " " + kUsbPrinterAdvice;
    return nullptr;
  }
  if (IsLpDriverNode(node)) {
    *problem = node + " " + kLpNodeAdvice;
    return nullptr;
  }
  // On the heap because a matching port keeps the list for its whole life.
  auto list = std::make_unique<parport_list>();
  if (!FindPorts(list.get(), problem)) return nullptr;
  for (int i = 0; i < list->portc; ++i) {
    parport* port = list->portv[i];
    // NodeOf is empty for a guessed port, so the IsGuess test keeps an empty node from matching
    // one. A guessed port can still be picked by its name.
    bool sameNode = !IsGuess(port) && node == NodeOf(port);
    bool sameName = port->name != nullptr && node == port->name;
    if (sameNode || sameName) {
      // Ownership of the list passes to the new object, whose destructor frees it.
      return std::unique_ptr<Ieee1284Port>(new Ieee1284Port(list.release(), port, std::move(sink)));
    }
  }
  std::string listed;
  for (int i = 0; i < list->portc; ++i) {
    if (!IsGuess(list->portv[i])) listed += (listed.empty() ? "" : ", ") + LabelOf(list->portv[i]);
  }
  // Frees what the library allocated inside the list; the unique_ptr deletes only the struct
  // itself.
  ieee1284_free_ports(list.get());
  *problem = "libieee1284 lists no parallel port " + node +
             (listed.empty() ? std::string(" (it finds none: are the parport_pc and ppdev modules "
                                           "loaded?)")
                             : " (it lists " + listed + ")");
  return nullptr;
}

std::unique_ptr<Ieee1284Port> Ieee1284Port::ByBase(unsigned long base, ProblemSink sink,
                                                   std::string* problem) {
  // Cleared first, so that a null result with an empty problem reliably means that no such port is
  // listed.
  problem->clear();
  auto list = std::make_unique<parport_list>();
  if (!FindPorts(list.get(), problem)) return nullptr;
  for (int i = 0; i < list->portc; ++i) {
    parport* port = list->portv[i];
    if (port->base_addr == base && !IsGuess(port)) {
      return std::unique_ptr<Ieee1284Port>(new Ieee1284Port(list.release(), port, std::move(sink)));
    }
  }
  ieee1284_free_ports(list.get());
  return nullptr;
}

Ieee1284Port::Ieee1284Port(parport_list* list, parport* port, ProblemSink sink)
    : list_(list), port_(port), sink_(std::move(sink)), label_(LabelOf(port)) {}

Ieee1284Port::~Ieee1284Port() {
  // Must precede freeing the list: Close still uses port_, which points into it. It may also call
  // the sink, so whatever the sink refers to has to outlive this object.
  Close();
  ieee1284_free_ports(list_);
  delete list_;
}

void Ieee1284Port::Report(const std::string& problem) {
  if (sink_) sink_(problem);
}

void Ieee1284Port::NoteAccessFailure(const char* what, int code) {
  // Only the first failure keeps its text; later ones just raise the count, so a long handshake on
  // a failing port does not flood the sink.
  if (failedAccesses_++ == 0) {
    firstFailure_ = std::string(what) + ": " + Ieee1284ResultText(code);
  }
}

int Ieee1284Port::Open(int base) {
  // Ends an earlier session and reports its failed accesses before the new one begins.
  Close();
  base_ = base;
  // A label that starts with a slash is a device node, which can be checked for access; a plain
  // name cannot.
  if (!label_.empty() && label_[0] == '/') {
    std::string access = AccessProblemOf(port_);
    if (!access.empty()) {
      Report(access);
      return 0;
    }
  }

  int capabilities = 0;
  int result = ieee1284_open(port_, 0, &capabilities);
  if (result != E1284_OK) {
    Report("cannot open " + label_ + ": " + Ieee1284ResultText(result));
    return 0;
  }
  // Set before the remaining steps, so that Close on their failure paths closes the port again.
  opened_ = true;
  if ((capabilities & kBidirectionalCapabilities) == 0) {
    bool known = false;
    // Second opinion when the library reports no such mode. An unreadable kernel list counts as a
    // no here, whatever known says.
    if (!KernelListsBidirectional(port_, &known)) {
      Report(label_ + " cannot read its data lines; " + kBidirectionalAdvice);
      Close();
      return 0;
    }
  }

  result = ieee1284_claim(port_);
  if (result != E1284_OK) {
    Report("cannot claim " + label_ + ": " + Ieee1284ResultText(result) +
           "; another driver may hold it (the printer driver lp: sudo modprobe -r lp)");
    Close();
    return 0;
  }
  claimed_ = true;

  // Start from a known direction: the data lines driven by the PC.
  result = ieee1284_data_dir(port_, 0);
  if (result != E1284_OK) {
    Report("cannot set the data direction of " + label_ + ": " + Ieee1284ResultText(result) + "; " +
           kBidirectionalAdvice);
    Close();
    return 0;
  }
  reverse_ = false;
  int lines = ieee1284_read_control(port_);
  control_ = lines >= 0 ? ControlRegisterFromLines(lines, false) : 0;
  failedAccesses_ = 0;
  firstFailure_.clear();
  return 1;
}

void Ieee1284Port::Close() {
  // The claim is given up before the port is closed, the reverse of Open. The flags let Close run
  // after a partial Open, or twice.
  if (claimed_) {
    ieee1284_release(port_);
    claimed_ = false;
  }
  if (opened_) {
    int result = ieee1284_close(port_);
    opened_ = false;
    if (result != E1284_OK) Report("closing " + label_ + " failed: " + Ieee1284ResultText(result));
  }
  if (failedAccesses_ > 0) {
    Report(std::to_string(failedAccesses_) + " register accesses on " + label_ +
           " failed, the first: " + firstFailure_);
    failedAccesses_ = 0;
  }
}

std::uint8_t Ieee1284Port::In(std::uint16_t port) {
  if (!claimed_) return kFailedRead;
  // The difference is an int, so a port below base_ turns negative and lands in the default case.
  switch (port - base_) {
    case kDataOffset: {
      int value = ieee1284_read_data(port_);
      // Negative results are the library's error codes; line values are not negative.
      if (value < 0) {
        NoteAccessFailure("reading the data lines", value);
        return kFailedRead;
      }
      return static_cast<std::uint8_t>(value);
    }
    case kStatusOffset: {
      int lines = ieee1284_read_status(port_);
      if (lines < 0) {
        NoteAccessFailure("reading the status lines", lines);
        return kFailedRead;
      }
      return StatusRegisterFromLines(lines);
    }
    case kControlOffset:
      return control_;
    default:
      NoteAccessFailure(("reading port " + Hex(port)).c_str(), E1284_INVALIDPORT);
      return kFailedRead;
  }
}

void Ieee1284Port::Out(std::uint16_t port, std::uint8_t value) {
  if (!claimed_) return;
  switch (port - base_) {
    case kDataOffset:
      ieee1284_write_data(port_, value);
      return;
    case kControlOffset: {
      ControlWrite write = PlanControlWrite(value, reverse_);
      if (write.changeDirection) {
        int result = ieee1284_data_dir(port_, write.reverse ? 1 : 0);
        if (result == E1284_OK) {
          // Updated only on success, so after a refused switch the next control write asking for
          // that direction tries again.
          reverse_ = write.reverse;
        } else {
          NoteAccessFailure("switching the data direction", result);
        }
      }
      ieee1284_write_control(port_, write.lines);
      control_ = value;
      return;
    }
    default:
      // Writes to the status register at base_ + 1 end up here too and count as failed accesses.
      NoteAccessFailure(("writing port " + Hex(port)).c_str(), E1284_INVALIDPORT);
      return;
  }
}

}  // namespace mpman::backends
