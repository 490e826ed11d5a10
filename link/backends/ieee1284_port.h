// The libieee1284 backend: the player's registers through a parallel port that libieee1284
// finds, on Linux through ppdev (/dev/parportN), so that the permissions of the group owning
// the node are enough.
//
// libieee1284 speaks line levels; the register values of the link are translated on the way
// (ieee1284_translate.h). Control bit 5 becomes ieee1284_data_dir, called only when the
// direction changes. The control register is never read back from the port (libieee1284
// calls that unreliable): In() on it returns the value last written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/backends/port_problems.h"
#include "link/port_io.h"

struct parport;
struct parport_list;

namespace mpman::backends {

// One port as libieee1284 lists it, for `mpman ports`.
struct ParallelPortInfo {
  std::string name;            // libieee1284's name, such as "parport0"
  std::string node;            // device node, such as "/dev/parport0"; may be empty
  bool guessed = false;        // a standard address that no kernel driver lists
  unsigned long base = 0;      // base address, 0 when it has no meaning
  bool bidirectional = false;  // can read its data lines (byte, EPP or ECP mode)
  bool bidirectionalKnown = false;
  std::string accessProblem;  // empty when this user may open it
};

// The ports that libieee1284 finds. False with error when it cannot look.
bool ListParallelPorts(std::vector<ParallelPortInfo>* ports, std::string* error);

class Ieee1284Port final : public PortIo {
 public:
  // The listed port whose device node (or libieee1284 name) is node; a port listed without a
  // node (libieee1284 could not open it) is the kernel's parportN at /dev/parportN. Null with
  // problem when there is none, or when node is a kind of adapter that cannot drive the
  // player.
  static std::unique_ptr<Ieee1284Port> ByNode(const std::string& node, ProblemSink sink,
                                              std::string* problem);
  // The listed port with base address base. Null with an empty problem when none is listed
  // (the caller then tries direct access), null with problem when libieee1284 cannot look.
  // The standard addresses that libieee1284 offers when no kernel driver lists a port are
  // not taken: reaching them needs root, as direct access does.
  static std::unique_ptr<Ieee1284Port> ByBase(unsigned long base, ProblemSink sink,
                                              std::string* problem);

  ~Ieee1284Port() override;
  Ieee1284Port(const Ieee1284Port&) = delete;
  Ieee1284Port& operator=(const Ieee1284Port&) = delete;

  // Opens and claims the port and checks that it can read its data lines; base is the
  // register number the link will use for the data register. Reports through the sink and
  // returns 0 when any of it fails.
  int Open(int base) override;
  void Close() override;
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // The node, or libieee1284's name when the port has none.
  const std::string& label() const { return label_; }

 private:
  Ieee1284Port(parport_list* list, parport* port, ProblemSink sink);
  void Report(const std::string& problem);
  void NoteAccessFailure(const char* what, int code);

  parport_list* list_;
  parport* port_;
  ProblemSink sink_;
  std::string label_;
  int base_ = 0;
  bool opened_ = false;
  bool claimed_ = false;
  bool reverse_ = false;
  std::uint8_t control_ = 0;
  // Accesses that libieee1284 refused since Open; told once, at Close.
  unsigned long failedAccesses_ = 0;
  std::string firstFailure_;
};

}  // namespace mpman::backends
