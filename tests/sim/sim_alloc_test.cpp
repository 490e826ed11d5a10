// The simulator's register accesses allocate nothing: the global allocation functions of this
// test program count their calls while a test asks them to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "sim/sim_player.h"
#include "tests/sim/raw_host.h"
#include "tests/sim/sim_fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// The count goes up before malloc runs, so a failed request counts too. A size of zero becomes one
// byte because malloc(0) may return null, which here would be taken for exhausted memory and
// throw.
void* Allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Replaces the global operator for the whole test program, library containers included. The delete
// forms below must be replaced along with it, since this memory comes from malloc and has to go
// back through free.
void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace mpman::test {
namespace {

TEST(SimAllocation, RegisterAccessesAllocateNothingWithOrWithoutFaults) {
  // The counter sees allocations at all.
  volatile std::size_t size = 64;
  allocations = 0;
  counting = true;
  std::vector<std::uint8_t> probe(size);
  counting = false;
  ASSERT_EQ(allocations.load(), 1);
  EXPECT_EQ(probe.size(), 64u);

  for (const char* options :
       {"sim:,blocks=16", "sim:,blocks=16,large=1,busy=5", "sim:,blocks=16,flip=0.01,wfault=1"}) {
    SCOPED_TRACE(options);
    auto player = MakeSim(options);
    const int sectors = player->sectorsPerBlock();
    const unsigned base = static_cast<unsigned>(player->blockBase());
    const std::vector<std::uint8_t> bytes = RandomBytes(static_cast<std::size_t>(sectors) * 528, 1);
    std::vector<std::uint8_t> back(bytes.size());
    RawHost host(*player);

    allocations = 0;
    // Between the two switches only host calls run: the buffers are already allocated, and the
    // results go into bools because an assertion here could allocate and be counted.
    counting = true;
    const bool wrote = host.WriteBlock(base + 3, bytes.data(), sectors);
    const bool read = host.ReadBlock(base + 3, back.data(), sectors);
    const bool sector = host.ReadSector(base + 3, 1, back.data());
    // A 32-sector player takes format command 0x63, a 16-sector one 0x43; the wait for 0x70 runs
    // only if the start was answered.
    const bool formatted = host.StartFormat(sectors == 32 ? 0x63 : 0x43) && host.Await(0x70) > 0;
    counting = false;

    EXPECT_TRUE(wrote && read && sector && formatted);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(player->violationCount(), 0u);
  }
}

}  // namespace
}  // namespace mpman::test
