// The tracing port: its line format, the folding of repeated reads, flushing, and a trace of the
// link's probe against the simulator.
#include "sim/trace_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>
#include <string>

#include "device/mpman_device.h"
#include "link/link_operations.h"
#include "sim/sim_player.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/test_clock.h"

namespace mpman::test {
namespace {

using sim::TracePort;

// Answers reads from a script and remembers what reached it.
class ScriptedPort final : public PortIo {
 public:
  std::deque<std::uint8_t> answers;
  std::string seen;
  int closes = 0;
  std::uint8_t In(std::uint16_t port) override {
    const std::uint8_t value = answers.empty() ? 0xFF : answers.front();
    if (!answers.empty()) answers.pop_front();
    seen += "i" + std::to_string(port) + " ";
    return value;
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    seen += "o" + std::to_string(port) + "=" + std::to_string(value) + " ";
  }
  void Close() override { ++closes; }
};

TEST(TracePort, WritesOneLinePerAccessAndFoldsRunsOfIdenticalReads) {
  ScriptedPort inner;
  inner.answers = {0x78, 0x78, 0x78, 0xB8, 0x07, 0x07, 0x05, 0x05};
  std::ostringstream text;
  TracePort trace(inner, text);
  trace.Out(0x37A, 0x0C);
  trace.Out(0x378, 0x05);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(trace.In(0x379), 0x78);
  EXPECT_EQ(trace.In(0x379), 0xB8);  // another value ends the run
  trace.In(0x379);
  trace.Out(0x37A, 0x21);  // a write ends the run
  trace.In(0x379);
  trace.In(0x378);  // another port ends the run
  trace.In(0x378);
  trace.In(0x1234);
  trace.Flush();
  EXPECT_EQ(text.str(),
            "out 37A 0C\n"
            "out 378 05\n"
            "in 379 78 x3\n"
            "in 379 B8\n"
            "in 379 07\n"
            "out 37A 21\n"
            "in 379 07\n"
            "in 378 05 x2\n"
            "in 1234 FF\n");
  // Every access reached the wrapped port, in order.
  EXPECT_EQ(inner.seen, "o890=12 o888=5 i889 i889 i889 i889 i889 o890=33 i889 i888 i888 i4660 ");
}

TEST(TracePort, ThePendingRunIsWrittenOnCloseAndOnDestruction) {
  ScriptedPort inner;
  std::ostringstream text;
  {
    TracePort trace(inner, text);
    trace.In(0x379);
    trace.In(0x379);
    EXPECT_EQ(text.str(), "");
    trace.Close();
    EXPECT_EQ(text.str(), "in 379 FF x2\n");
    EXPECT_EQ(inner.closes, 1);
    trace.In(0x379);
  }
  EXPECT_EQ(text.str(), "in 379 FF x2\nin 379 FF\n");
}

TEST(TracePort, WritesToACFile) {
  ScriptedPort inner;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    TracePort trace(inner, file);
    trace.Out(0x37A, 0x04);
    trace.In(0x379);
  }
  std::rewind(file);
  char buffer[64] = {};
  const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, got), "out 37A 04\nin 379 FF\n");
}

// The text of one framed command byte as the link sends it to an idle player.
std::string CommandByteLines(std::uint8_t value) {
  char line[64];
  std::snprintf(line, sizeof line, "out 37A 0C\nout 378 %02X\nout 37A 04\nin 379 07 x120\n", value);
  return line;
}

TEST(TracePort, TraceOfFindDeviceAgainstTheSimulator) {
  auto player = MakeSim("sim:,blocks=4096,spare=0xBEEF");
  TestClock clock;
  std::ostringstream text;
  TracePort trace(*player, text);
  auto dev = std::make_unique<MPManDevice>();
  dev->Attach(&trace, &clock);
  dev->Reset();
  ASSERT_EQ(dev->Setup(0x378), 1);
  ASSERT_EQ(dev->LinkResult(FindDevice(dev->link)), 1);
  trace.Flush();

  // Two readings of sector 0 of block 0: the map (4096 blocks: all 0xFF) and its spare word.
  std::string reading;
  for (std::uint8_t b : {0x05, 0x45, 0x00, 0x00, 0x00, 0x04}) reading += CommandByteLines(b);
  reading += "out 37A 00\nin 379 B7\n";
  for (int i = 0; i < 528; ++i) {
    const int value = i < 512 ? 0xFF : i == 512 ? 0xBE : i == 513 ? 0xEF : 0xFF;
    char line[64];
    std::snprintf(line, sizeof line, "out 37A 21\nout 37A 20\nin 378 %02X\n", value);
    reading += line;
  }
  reading += "out 37A 04\nout 378 04\nin 379 77\n";
  EXPECT_EQ(text.str(), reading + reading);
  const std::string head = "out 37A 0C\nout 378 05\nout 37A 04\nin 379 07 x120\n";
  EXPECT_EQ(text.str().substr(0, head.size()), head);
  EXPECT_TRUE(player->violations().empty());
}

}  // namespace
}  // namespace mpman::test
