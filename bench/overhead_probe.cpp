// Runs a number of verified block writes and block reads (zeros) on the null port and prints the
// accesses they made. Run under callgrind twice with different counts: the difference of the two
// instruction totals over the difference of the accesses is the cost of one access, free of
// the program's start and end (scripts/bench.sh does this).
#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "bench/null_port.h"
#include "device/mpman_device.h"
#include "link/link_operations.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s BLOCKS [forward]\n", argv[0]);
    return 2;
  }
  const long blocks = std::strtol(argv[1], nullptr, 10);
  static std::uint8_t data[mpman::kMaxBlockBytes];
  static std::uint8_t spare[mpman::kMaxSpareBytes];
  static mpman::MPManDevice device{};
  mpman::bench::NullPort port(16);
  // The hosts hand the record a backend chosen at run time, so the accesses are calls through
  // PortIo. Here too: with one port type in the program, link-time optimisation would inline
  // the null port into the link and measure a program no host is.
  mpman::ForwardingPortIo wrapped(port);
  mpman::PortIo* volatile chosen = argc > 2 ? static_cast<mpman::PortIo*>(&wrapped) : &port;
  device.Attach(chosen, &mpman::SystemClock());
  device.Reset();
  if (!device.Setup(0x378)) return 1;
  for (long i = 0; i < blocks; ++i) {
    if (!device.LinkResult(TxBlock(device.link, data, spare, 0, 200)) ||
        !device.LinkResult(RxBlock(device.link, data, nullptr, 0, 200))) {
      std::fprintf(stderr, "a verified block failed on the null port\n");
      return 1;
    }
  }
  std::printf("%llu\n", static_cast<unsigned long long>(port.accesses()));
  return 0;
}
