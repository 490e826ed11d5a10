// The command line's smaller pieces: the settings laid over the file, the command tree parsed
// again, the JSON text of names as they come from the player, the byte figures, the list of
// ports and the words for kept blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "host/byte_figures.h"
#include "host/contents_output.h"
#include "host/layered_settings.h"
#include "host/status_words.h"
#include "settings/settings_keys.h"
#include "tests/cli/program_support.h"

namespace mpman::cli {
namespace {

TEST(LayeredSettings, OverridesLieOverTheFile) {
  host::LayeredSettings settings("[Vornex]\nRIOport=956\nRIOSPath=/music\n");
  EXPECT_EQ(settings.Get(kPortKey, "888"), "956");
  settings.Override("rioport", "632");
  EXPECT_EQ(settings.Get(kPortKey, "888"), "632");
  EXPECT_EQ(settings.Get(kFolderKey, ""), "/music");
  EXPECT_EQ(settings.Get(kDeviceKey, ""), "");

  // Other sections are the file's alone; values are cut to the caller's buffer.
  char text[4];
  settings.GetString("Other", "RIOport", "none", text, sizeof text);
  EXPECT_STREQ(text, "non");
  settings.GetString("VORNEX", "RIOport", "", text, sizeof text);
  EXPECT_STREQ(text, "632");

  host::LayeredSettings none("");
  EXPECT_EQ(none.Get(kPortKey, "888"), "888");
}

// One tree parsing command after command gives what a fresh one gives for each: nothing of
// an earlier parse (rows, a help topic, a flag, a folder) carries into the next.
TEST(CommandLine, ParsedAgainGivesWhatAFreshTreeGives) {
  const std::vector<std::vector<const char*>> kLines = {
      {"mpman", "--port", "sim:a.img", "get", "1-3", "-o", "."},
      {"mpman", "get", "--all"},
      {"mpman", "rm", "2,5"},
      {"mpman", "get"},
      {"mpman", "mv", "2", "x.mp3"},
      {"mpman", "order", "3", "1"},
      {"mpman", "mv", "4"},
      {"mpman", "--quiet", "ls", "--json"},
      {"mpman", "ls"},
      {"mpman", "put", "a.mp3", "-n"},
      {"mpman", "put", "b.mp3"},
      {"mpman", "recover", "--all", "--partial"},
      {"mpman", "recover"},
      {"mpman", "help", "ls"},
      {"mpman", "help"},
      {"mpman", "check", "--repair", "--dry-run"},
      {"mpman", "check"},
      {"mpman", "ls", "--port", "sim:a.img", "--port", "sim:b.img"},
      {"mpman", "ls", "--port", "sim:b.img"},
  };
  CommandLine reused;
  for (const std::vector<const char*>& words : kLines) {
    std::string line;
    for (const char* w : words) line += std::string(w) + " ";
    std::vector<const char*> argv = words;
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    CliOptions fresh;
    const int freshResult = ParseCommandLine(argc, argv.data(), &fresh);
    CliOptions again;
    again.rows = {9};  // filled from fresh options, whatever was there
    EXPECT_EQ(reused.Parse(argc, argv.data(), &again), freshResult) << line;
    EXPECT_TRUE(again == fresh) << line;
  }
}

TEST(ContentsOutput, JsonStringsOfPlayerNames) {
  struct Case {
    std::string name;
    const char* json;
  };
  const Case kCases[] = {
      {"song.mp3", "\"song.mp3\""},
      {"say \"hi\"\\now", "\"say \\\"hi\\\"\\\\now\""},
      {"tab\there\nline", "\"tab\\there\\nline\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"Caf\xc3\xa9", "\"Caf\xc3\xa9\""},                    // UTF-8 passes
      {"Caf\xe9", "\"Caf\\u00e9\""},                         // Latin-1 from a Windows PC
      {"\xe2\x82\xac 5", "\"\xe2\x82\xac 5\""},              // a whole 3-byte sequence
      {"\xe2\x82", "\"\\u00e2\\u0082\""},                    // cut short
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},                    // overlong
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},         // a surrogate
      {"\xf0\x9f\x8e\xb5.mp3", "\"\xf0\x9f\x8e\xb5.mp3\""},  // outside the BMP
  };
  for (const Case& c : kCases) EXPECT_EQ(host::JsonString(c.name), c.json) << c.name;
}

// A name that is not UTF-8 reads as Latin-1 and so like another name: its bytes go beside it.
TEST(ContentsOutput, JsonMembersOfNamesKeepEveryNameApart) {
  struct Case {
    std::string name;
    const char* members;
  };
  const Case kCases[] = {
      {"x\xc3\x83y.txt", "\"name\": \"x\xc3\x83y.txt\""},
      {"x\xc3y.txt", "\"name\": \"x\\u00c3y.txt\", \"name_bytes\": \"78c3792e747874\""},
      {"\xe2\x82", "\"name\": \"\\u00e2\\u0082\", \"name_bytes\": \"e282\""},
      {"", "\"name\": \"\""},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(host::JsonTextMembers("name", c.name), c.members) << c.name;
  EXPECT_EQ(host::JsonTextMembers("written_to", "out/\xff"),
            "\"written_to\": \"out/\\u00ff\", \"written_to_bytes\": \"6f75742fff\"");
}

TEST(ContentsOutput, FiguresInMegabytesTruncate) {
  host::ContentsListing listing;
  listing.avail = "63 MB";
  listing.used = "0 MB";
  listing.remain = "62 MB";
  listing.room.blockSize = 8192;
  listing.room.totalBlocks = 8191;  // one block short of 64 MB
  listing.room.usedBlocks = 127;    // one block short of 1 MB
  listing.room.freeBlocks = 8064;
  listing.room.allocatableBlocks = 8061;
  std::string json = host::ListingJson(listing);
  EXPECT_NE(json.find("\"avail_mb\": 63,\n  \"used_mb\": 0,\n  \"remain_mb\": 63,"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"avail_bytes\": 67100672,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"entries\": []"), std::string::npos) << json;
  // One header block lists 4094 data blocks at most: the largest file is one byte short of
  // 4094 blocks.
  EXPECT_EQ(host::ListingText(listing), "Avail.: 63 MB\nUsed: 0 MB\nRemain.: 62 MB\n");
  EXPECT_EQ(host::RoomLine(listing),
            "0 files; room for one more file of up to 33,538,047 bytes (33.5 MB)");
}

TEST(ByteFigures, GroupedDigitsAndOneDecimalRoundedHalfUp) {
  struct Case {
    long long bytes;
    const char* grouped;
    const char* human;
  };
  const Case kCases[] = {
      {0, "0", "0 B"},
      {999, "999", "999 B"},
      {1000, "1,000", "1.0 kB"},
      {12345, "12,345", "12.3 kB"},
      {999949, "999,949", "999.9 kB"},
      {999950, "999,950", "1.0 MB"},  // not "1000.0 kB"
      {32866304, "32,866,304", "32.9 MB"},
      {32481280, "32,481,280", "32.5 MB"},
      {-8192, "-8,192", "-8.2 kB"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(host::Grouped(c.bytes), c.grouped) << c.bytes;
    EXPECT_EQ(host::HumanBytes(c.bytes), c.human) << c.bytes;
  }
  EXPECT_EQ(host::BytesFigure(1), "1 byte");
  EXPECT_EQ(host::BytesFigure(12), "12 bytes");
  EXPECT_EQ(host::BytesFigure(3153926), "3,153,926 bytes (3.2 MB)");
}

// What ports prints. libieee1284 offers the three standard addresses through /dev/port when
// no kernel driver lists a port, whether or not one is there: a machine with only those has
// no port found.
TEST(PortsReport, ListedPortsAndTheStandardAddressesOfferedWithoutThem) {
  auto guess = [](unsigned long base) {
    backends::ParallelPortInfo info;
    info.name = "0x" + std::to_string(base);
    info.base = base;
    info.guessed = true;
    return info;
  };
  const std::string none = PortsReport({});
  EXPECT_EQ(none.rfind("No parallel ports found. ", 0), 0u) << none;
  EXPECT_NE(none.find("sudo modprobe parport_pc ppdev"), std::string::npos) << none;
  EXPECT_EQ(PortsReport({guess(0x278), guess(0x378), guess(0x3BC)}), none);

  backends::ParallelPortInfo listed;
  listed.name = "parport0";
  listed.node = "/dev/parport0";
  listed.base = 0x378;
  listed.bidirectional = true;
  listed.bidirectionalKnown = true;
  listed.accessProblem = "permission denied: /dev/parport0 belongs to group 'lp'";
  EXPECT_EQ(PortsReport({listed, guess(0x278)}),
            "parport0\n  node: /dev/parport0\n  base: 0x378\n  reads its data lines: yes\n"
            "  you may open it: no (permission denied: /dev/parport0 belongs to group 'lp')\n");
  EXPECT_EQ(PortsJson({guess(0x378)}), "[]\n");
  backends::ParallelPortInfo unknown;
  unknown.name = "parport1";
  EXPECT_EQ(PortsJson({listed, guess(0x278), unknown}),
            "[\n"
            "  {\"name\": \"parport0\", \"node\": \"/dev/parport0\", \"base\": 888, "
            "\"bidirectional\": true, \"access_problem\": \"permission denied: /dev/parport0 "
            "belongs to group 'lp'\"},\n"
            "  {\"name\": \"parport1\", \"node\": null, \"base\": null, \"bidirectional\": "
            "null, \"access_problem\": null}\n"
            "]\n");
}

}  // namespace
}  // namespace mpman::cli

namespace mpman::cli {
namespace {

// The used blocks a write on an unsound directory kept, each run by itself: two blocks far
// apart are not a range.
TEST(StatusWords, KeptBlocksAreNamedRunByRun) {
  auto report = [](std::vector<std::pair<std::int32_t, std::int32_t>> runs) {
    player::CheckReport made;
    for (const auto& [first, last] : runs) {
      player::CheckFinding finding;
      finding.finding = {kFindingUnownedBlock, -1, -1, first, last, last - first + 1};
      made.findings.push_back(finding);
    }
    made.total = static_cast<std::int32_t>(made.findings.size());
    return made;
  };
  struct Case {
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    const char* said;
  };
  const Case kCases[] = {
      {{{251, 251}},
       "1 block marked used that no file lists (block 251) stayed used, as it may hold"},
      {{{4094, 4094}, {3725, 3725}},
       "2 blocks marked used that no file lists (blocks 3725 and 4094) stayed used, as they "
       "may hold"},
      {{{4093, 4095}}, "3 blocks marked used that no file lists (blocks 4093 to 4095) stayed used"},
      {{{10, 10}, {20, 22}, {40, 40}},
       "5 blocks marked used that no file lists (blocks 10, 20 to 22 and 40) stayed used"},
      {{{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}, {13, 13}},
       "7 blocks marked used that no file lists (blocks 1, 3, 5, 7, 9, 11 and more) stayed used"},
  };
  for (const Case& c : kCases) {
    const std::string note = host::StillUnsoundNote(report(c.runs));
    EXPECT_NE(note.find(c.said), std::string::npos) << note;
    EXPECT_NE(note.find(": mpman check --repair mends it"), std::string::npos) << note;
  }
  EXPECT_EQ(host::StillUnsoundNote(player::CheckReport{}), "");
}

}  // namespace
}  // namespace mpman::cli
