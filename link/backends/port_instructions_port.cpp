/*
 * Each call issues exactly one inb or outb; volatile keeps the compiler from dropping or merging
 * accesses whose result looks unused.
 */
#include "link/backends/port_instructions_port.h"

namespace mpman::backends {

std::uint8_t PortInstructionsPort::In(std::uint16_t port) {
  std::uint8_t value;
  __asm__ __volatile__("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void PortInstructionsPort::Out(std::uint16_t port, std::uint8_t value) {
  __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port));
}

}  // namespace mpman::backends
