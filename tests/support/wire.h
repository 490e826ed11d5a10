// Expected wire sequences, built from the protocol's register tables independently of the link
// code, and a readable comparison of two access logs.
//
//   Wire w;                              // base 0x378
//   w.Command({0x05, 0x45, 0x12, 0x34, 0x07, 0x04}).Control(0x00).Status(0xB0);
//   for (...) w.RxByte(value);
//   port.Script(w);                      // the reads of w become the port's answers
//   ... run the code ...
//   EXPECT_EQ(DescribeDifference(w.accesses(), port.log()), "");
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mpman::test {

struct Access {
  bool in;  // true: a read, value is what the port answered
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const Access&) const = default;
};

class Wire {
 public:
  explicit Wire(int base = 0x378, std::uint8_t idleStatus = 0x08)
      : data_(static_cast<std::uint16_t>(base)),
        status_(static_cast<std::uint16_t>(base + 1)),
        control_(static_cast<std::uint16_t>(base + 2)),
        idle_(idleStatus) {}

  // One framed command byte: control 0x0C, the byte on the data lines, control 0x04, then
  // 120 settle reads of the status register (answered with the idle status).
  Wire& CommandByte(std::uint8_t value);
  Wire& Command(std::initializer_list<std::uint8_t> bytes);
  Wire& Control(std::uint8_t value);
  Wire& Data(std::uint8_t value);
  // count reads of the status register, each answered with value.
  Wire& Status(std::uint8_t value, int count = 1);
  // Write strobe: the byte on the data lines, control 0x02, control 0x00.
  Wire& TxByte(std::uint8_t value);
  // Read strobe: control 0x21, control 0x20, a read of the data lines answered with value.
  Wire& RxByte(std::uint8_t value);

  const std::vector<Access>& accesses() const { return accesses_; }
  std::uint8_t idle() const { return idle_; }

 private:
  std::vector<Access> accesses_;
  std::uint16_t data_, status_, control_;
  std::uint8_t idle_;
};

// "" when equal; otherwise the first differing access with a few accesses of context on
// both sides, in the trace's text form.
std::string DescribeDifference(const std::vector<Access>& expected,
                               const std::vector<Access>& actual);
std::string FormatAccess(const Access& access);

}  // namespace mpman::test
