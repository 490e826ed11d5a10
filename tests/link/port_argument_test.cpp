// The one parser of a port's name (mpman --port, "RIOdevice"), and where a simulator's image
// path is resolved.
#include <gtest/gtest.h>

#include <string>

#include "link/port_argument.h"

namespace mpman {
namespace {

// Runs tables of port texts through ParsePortArgument and checks what comes back: accepted or
// refused, the kind, the number or the kept text, and for a simulator the image path and its
// options. The second test hands the parsed port on to WithImageFrom, so a wrong split shows there
// too. Fields of a PortArgument are compared only after a parse that succeeded.
TEST(PortArgument, Forms) {
  struct Case {
    const char* text;
    bool valid;
    PortArgument::Kind kind;
    int base;
  };
  const Case kCases[] = {
      {"888", true, PortArgument::kBase, 888},
      {"0x378", true, PortArgument::kBase, 0x378},
      {"0X3bc", true, PortArgument::kBase, 0x3BC},
      {"0xFFFD", true, PortArgument::kBase, 0xFFFD},
      {"0xFFFE", false, PortArgument::kBase, 0},  // its control register would be no port
      {"0", false, PortArgument::kBase, 0},
      {"-888", false, PortArgument::kBase, 0},
      {"888x", false, PortArgument::kBase, 0},
      {"0x", false, PortArgument::kBase, 0},
      {"", false, PortArgument::kBase, 0},
      {"lpt1", false, PortArgument::kBase, 0},
      {"/dev/parport0", true, PortArgument::kNode, 0},
      {"sim:player.img", true, PortArgument::kSim, 0},
      {"sim:p.img,busy=5", true, PortArgument::kSim, 0},
      {"sim:", false, PortArgument::kSim, 0},
      {"sim:,blocks=8", false, PortArgument::kSim, 0},
  };
  for (const Case& c : kCases) {
    PortArgument choice;
    std::string error;
    bool valid = ParsePortArgument(c.text, &choice, &error);
    EXPECT_EQ(valid, c.valid) << "'" << c.text << "'";
    if (!valid) {
      // A refusal has to quote the text as it was given, in single quotes; for the empty text that
      // is ''. The kind and base of the refused rows are never compared.
      EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(choice.kind, c.kind) << c.text;
    if (c.kind == PortArgument::kBase) {
      EXPECT_EQ(choice.base, c.base) << c.text;
    } else {
      // A node or simulator keeps its whole text, prefix and options included: "sim:p.img,busy=5"
      // comes back unchanged.
      EXPECT_EQ(choice.text, c.text);
    }
  }
}

TEST(PortArgument, SimulatorImageSplitFromItsOptionsAndResolvedOnce) {
  struct Case {
    const char* text;
    const char* image;
    // Starts with its comma, so "sim:" + image + options gives the text again.
    const char* options;
    const char* fromFolder;  // WithImageFrom(port, "/work")
  };
  const Case kCases[] = {
      {"sim:player.img", "player.img", "", "sim:/work/player.img"},
      {"sim:p.img,busy=5,blocks=512", "p.img", ",busy=5,blocks=512",
       "sim:/work/p.img,busy=5,blocks=512"},
      {"sim:/abs/p.img,absent=1", "/abs/p.img", ",absent=1", "sim:/abs/p.img,absent=1"},
      {"sim:sub/dir/p.img", "sub/dir/p.img", "", "sim:/work/sub/dir/p.img"},
  };
  for (const Case& c : kCases) {
    PortArgument port;
    std::string error;
    ASSERT_TRUE(ParsePortArgument(c.text, &port, &error)) << error;
    EXPECT_EQ(port.image, c.image) << c.text;
    EXPECT_EQ(port.options, c.options) << c.text;
    // Only a relative image takes the folder: p.img becomes /work/p.img, while /abs/p.img stays.
    EXPECT_EQ(WithImageFrom(port, "/work"), c.fromFolder) << c.text;
    EXPECT_EQ(WithImageFrom(port, ""), c.text) << "no folder leaves it as written";
  }
  EXPECT_TRUE(IsSimulatorDevice("sim:x"));
  EXPECT_FALSE(IsSimulatorDevice("/dev/parport0"));
  // The prefix is matched by case.
  EXPECT_FALSE(IsSimulatorDevice("Sim:x"));
}

}  // namespace
}  // namespace mpman
