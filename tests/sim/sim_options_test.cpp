// The simulator's option string.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>

#include "sim/sim_player.h"

namespace mpman::test {
namespace {

// A rejected string fails the expectation but does not end the test, because ASSERT_TRUE cannot be
// used in a function that returns a value. The caller's own checks still run, on whatever the
// parser left in the options.
sim::SimOptions Parse(const std::string& text) {
  sim::SimOptions options;
  std::string error;
  EXPECT_TRUE(sim::ParseSimOptions(text, &options, &error)) << text << ": " << error;
  return options;
}

TEST(SimOptions, ThePathAloneGivesTheDefaults) {
  const sim::SimOptions o = Parse("sim:player.img");
  EXPECT_EQ(o.image, "player.img");
  EXPECT_EQ(o.blocks, 4096);
  EXPECT_FALSE(o.large);
  EXPECT_TRUE(o.bad.empty());
  EXPECT_FALSE(o.absent);
  EXPECT_EQ(o.readFlip, 0);
  EXPECT_EQ(o.writeFault, 0);
  // The unset value is -1 where 0 is a setting of its own: wlost=0 is accepted below and must
  // differ from no wlost at all. failCommand can use 0 as its unset value, since failcmd=0 is
  // refused.
  EXPECT_EQ(o.handshakeStopAfter, -1);
  EXPECT_EQ(o.powerCutAfter, -1);
  EXPECT_EQ(o.failCommand, 0);
  EXPECT_EQ(o.failFromCommand, 0);
  EXPECT_EQ(o.lostAnswerBlock, -1);
  EXPECT_EQ(o.failWritesFrom, -1);
  EXPECT_EQ(o.cutAtWrite, -1);
  EXPECT_EQ(Parse("/tmp/x.img").image, "/tmp/x.img");  // the prefix is optional
  EXPECT_EQ(Parse("sim:").image, "");
  // The path may be empty with options still following, because the comma straight after the
  // prefix ends it.
  EXPECT_EQ(Parse("sim:,blocks=9").blocks, 9);
}

// The probabilities' decimal forms, read as the C library reads them.
TEST(SimOptions, ProbabilitiesInEveryDecimalForm) {
  for (const char* text : {"0", "1", "0.5", ".25", "0.001", "1e-6", "2.5e-5", "3E-5", "1e+0",
                           "0.0000000000000000000001", "10e-1", "00.125"}) {
    const sim::SimOptions o = Parse(std::string("sim:p,flip=") + text);
    // The comparison is exact, so a conversion that is off by the last bit of the double fails
    // here, where EXPECT_DOUBLE_EQ would let it through.
    EXPECT_EQ(o.readFlip, std::strtod(text, nullptr)) << text;
  }
}

TEST(SimOptions, EveryOptionReachesItsField) {
  const sim::SimOptions o = Parse(
      "sim:dir/p.img,blocks=8192,large=1,bad=700+0x2BD+5,spare=0xBEEF,busy=30,format=12,"
      "absent=1,seed=0x10,flip=2.5e-5,wfault=0.5,hsstop=3,powercut=123456,failcmd=7,"
      "failfrom=0x20,wlost=0,wfail=0x81,wcut=4095,rwrong=0x12,rwrongat=527");
  EXPECT_EQ(o.image, "dir/p.img");
  EXPECT_EQ(o.blocks, 8192);
  EXPECT_TRUE(o.large);
  // A plus sign separates the entries, and each may be decimal or hex: 0x2BD is 701. The vector
  // keeps the written order, so 5 stays last.
  EXPECT_EQ(o.bad, (std::vector<int>{700, 701, 5}));
  EXPECT_EQ(o.spareWord, 0xBEEF);
  EXPECT_EQ(o.busyReads, 30);
  EXPECT_EQ(o.formatSeconds, 12);
  EXPECT_TRUE(o.absent);
  EXPECT_EQ(o.seed, 16u);
  EXPECT_DOUBLE_EQ(o.readFlip, 2.5e-5);
  EXPECT_DOUBLE_EQ(o.writeFault, 0.5);
  EXPECT_EQ(o.handshakeStopAfter, 3);
  EXPECT_EQ(o.powerCutAfter, 123456);
  EXPECT_EQ(o.failCommand, 7);
  EXPECT_EQ(o.failFromCommand, 32);
  EXPECT_EQ(o.lostAnswerBlock, 0);
  EXPECT_EQ(o.failWritesFrom, 129);
  EXPECT_EQ(o.cutAtWrite, 4095);
  EXPECT_EQ(o.wrongReadBlock, 18);
  EXPECT_EQ(o.wrongReadAt, 527);
  EXPECT_EQ(Parse("p,rwrong=5").wrongReadAt, 525);  // a data block record's byte count

  EXPECT_TRUE(Parse("p,geometry=large").large);
  EXPECT_FALSE(Parse("p,large=1,geometry=standard").large);  // the last one wins
}

struct BadOption {
  const char* text;
  const char* named;  // the error must name this, in quotes
};

class SimOptionsErrorTest : public testing::TestWithParam<BadOption> {};

TEST_P(SimOptionsErrorTest, NamesTheOption) {
  sim::SimOptions options;
  // This differs from the default of 4096, so a parser that resets the options before failing is
  // caught as well as one that writes a new value.
  options.blocks = 77;
  std::string error;
  EXPECT_FALSE(sim::ParseSimOptions(GetParam().text, &options, &error));
  // The quotes are part of the search, so an unquoted mention of the option does not pass. For an
  // empty name the search is for two adjacent quotes.
  EXPECT_NE(error.find(std::string("'") + GetParam().named + "'"), std::string::npos) << error;
  // The case "p,blocks=9," shows why this matters: blocks=9 is valid and comes before the empty
  // last item that fails, so the parser may hand over its results only once the whole string has
  // passed.
  EXPECT_EQ(options.blocks, 77);  // untouched on failure
}

// Several cases sit one past a limit the tests above accept: 8192 blocks pass and 8193 fail,
// rwrongat=527 passes and 528 fails. Block numbers count from 0, so 8192 is already out of range
// for bad, wfail and rwrong. A probability must be a complete number from 0 to 1 without a sign,
// so +0.1 is refused although strtod would read it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimOptionsErrorTest,
    testing::Values(BadOption{"p,speed=3", "speed"}, BadOption{"p,blocks=0", "blocks"},
                    BadOption{"p,blocks=8193", "blocks"}, BadOption{"p,blocks=12x", "blocks"},
                    BadOption{"p,blocks=", "blocks"}, BadOption{"p,blocks", "blocks"},
                    BadOption{"p,large=2", "large"}, BadOption{"p,geometry=huge", "geometry"},
                    BadOption{"p,bad=1++2", "bad"}, BadOption{"p,bad=", "bad"},
                    BadOption{"p,bad=8192", "bad"}, BadOption{"p,spare=0x10000", "spare"},
                    BadOption{"p,busy=-1", "busy"}, BadOption{"p,format=1.5", "format"},
                    BadOption{"p,absent=yes", "absent"}, BadOption{"p,seed=0x", "seed"},
                    BadOption{"p,flip=1.5", "flip"}, BadOption{"p,wfault=x", "wfault"},
                    BadOption{"p,flip=1e", "flip"}, BadOption{"p,flip=.", "flip"},
                    BadOption{"p,flip=-0.1", "flip"}, BadOption{"p,flip=+0.1", "flip"},
                    BadOption{"p,wfault=0.5x", "wfault"}, BadOption{"p,wfault=2e0", "wfault"},
                    BadOption{"p,hsstop=-2", "hsstop"}, BadOption{"p,powercut=", "powercut"},
                    BadOption{"p,failcmd=0", "failcmd"}, BadOption{"p,failfrom=-1", "failfrom"},
                    BadOption{"p,wlost=-1", "wlost"}, BadOption{"p,wfail=8192", "wfail"},
                    BadOption{"p,wcut=", "wcut"}, BadOption{"p,rwrong=8192", "rwrong"},
                    BadOption{"p,rwrongat=528", "rwrongat"}, BadOption{"p,blocks=9,", ""},
                    BadOption{"p,=3", "=3"}));

}  // namespace
}  // namespace mpman::test
