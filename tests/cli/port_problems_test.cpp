// Which nodes the backends refuse at once, and what a node's access problem says.
#include "link/backends/port_problems.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mpman::backends {
namespace {

// Both checks take the node name alone, so no device has to exist for these cases.
TEST(PortProblems, NodesThatCannotDriveThePlayer) {
  struct Case {
    const char* node;
    bool usb, lp;
  };
  // A name counts only when digits follow the prefix and end it: /dev/lp12 passes, while /dev/lp,
  // /dev/lpx and /dev/lp0x fail both checks, as /dev/parport0 does.
  const Case kCases[] = {
      {"/dev/usb/lp0", true, false}, {"/dev/usblp1", true, false},    {"/dev/lp0", false, true},
      {"/dev/lp12", false, true},    {"/dev/parport0", false, false}, {"/dev/lp", false, false},
      {"/dev/lpx", false, false},    {"/dev/lp0x", false, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsUsbPrinterNode(c.node), c.usb) << c.node;
    EXPECT_EQ(IsLpDriverNode(c.node), c.lp) << c.node;
  }
}

TEST(PortProblems, NodeAccess) {
  EXPECT_EQ(NodeAccessProblem("/no/such/parport9"), "/no/such/parport9 does not exist");
  char path[] = "/tmp/mpman_node_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp leaves a file its owner may read and write, so the empty answer stands for no problem.
  EXPECT_EQ(NodeAccessProblem(path), "");
  close(fd);
  std::remove(path);
}

}  // namespace
}  // namespace mpman::backends
