// The map's terminal text: the grid's width for the terminal's, and colours that change
// nothing but the colour.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "device/layout.h"
#include "device/memory_map.h"
#include "host/map_svg.h"
#include "host/map_text.h"

namespace mpman::cli {
namespace {

TEST(MapText, TheGridFitsTheTerminal) {
  struct Case {
    int blocks, width, columns;
  };
  // At 4096 blocks, 69 is the narrowest width that gives 64 columns, so a row needs 5 characters
  // beside its cells; 256 blocks manage with 4. Width 10 still gives 8 columns, the fewest
  // expected here.
  const Case cases[] = {{4096, 80, 64}, {4096, 69, 64}, {4096, 68, 32}, {4096, 40, 32},
                        {4096, 30, 16}, {4096, 10, 8},  {256, 68, 64},  {8192, 69, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(host::MapColumns(c.blocks, c.width), c.columns) << c.blocks << " blocks, " << c.width;
  }
}

TEST(MapText, ColoursChangeNothingButTheColour) {
  auto device = std::make_unique<MPManDevice>();
  device->Reset();
  device->totalBlocks = 300;
  std::memset(device->blockMap, layout::kFree, sizeof device->blockMap);
  // Must follow the memset, which would otherwise turn the bad block free again.
  device->blockMap[150] = layout::kBad;
  device->entryCount = 2;
  for (int e = 0; e < 2; ++e) {
    DirEntry& entry = device->entries[e];
    std::snprintf(entry.name, sizeof entry.name, "song%d.mp3", e);
    // 9000 bytes fill one 8192-byte block and 808 bytes of a second, matching the two blocks
    // listed for each file below.
    entry.size = 9000;
  }
  auto map = std::make_unique<MemoryMap>();
  map->Begin(*device);
  for (int b : {299, 298}) map->List(0, b);
  for (int b : {297, 298}) map->List(1, b);  // the second file lists the first one's block
  map->Finish(nullptr);

  const std::string plain = host::MapText(*map, *device, 8192, 80, false);
  const std::string coloured = host::MapText(*map, *device, 8192, 80, true);
  // Without this check, a colour flag that did nothing would pass the comparison after stripping.
  EXPECT_NE(coloured, plain);
  EXPECT_EQ(std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), ""), plain);
  EXPECT_NE(coloured.find("\x1b[1;97;41m!"), std::string::npos) << "the cross-link in red";
}

TEST(MapSvg, NamesBecomeWellFormedText) {
  EXPECT_EQ(host::XmlText("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
  EXPECT_EQ(host::XmlText("caf\xC3\xA9"), "caf\xC3\xA9");  // UTF-8 stays
  // A lone E9 starts a UTF-8 sequence that never continues, so it is taken as U+00E9 and encoded
  // as two bytes.
  EXPECT_EQ(host::XmlText("caf\xE9"), "caf\xC3\xA9");      // Latin-1 becomes UTF-8
  EXPECT_EQ(host::XmlText("a\x01\x7F"), "a??");
}

}  // namespace
}  // namespace mpman::cli
