// The settings of a call: "RIOport" and "RIOSPath" as do_feed_mpman reads them from the
// settings file, and the INI reader that stands in for GetPrivateProfileStringA, with the
// line ends, NULs, marks and sizes a file can hold.
#include <fstream>
#include <string>

#include "entry/process_state.h"
#include "settings/settings_keys.h"
#include "settings/settings_lines.h"
#include "tests/entry/entry_fixture.h"

namespace mpman::test {
namespace {

struct SettingsCase {
  const char* what;
  const char* ini;  // null: no settings file at all
  std::int32_t portBase;
  const char* folder;
};

const SettingsCase kSettingsCases[] = {
    {"no settings file", nullptr, 888, ""},
    {"956", "[Vornex]\nRIOport=956\n", 956, ""},
    {"keys absent", "[Vornex]\n", 888, ""},
    {"632", "[Vornex]\nRIOport=632\n", 632, ""},
    {"empty", "[Vornex]\nRIOport=\n", 888, ""},
    {"zero", "[Vornex]\nRIOport=0\n", 888, ""},
    {"hex stops at the x", "[Vornex]\nRIOport=0x378\n", 888, ""},
    {"no digits", "[Vornex]\nRIOport=LPT1\n", 888, ""},
    {"digits then text", "[Vornex]\nRIOport=956abc\n", 956, ""},
    {"sign", "[Vornex]\nRIOport=+632\n", 632, ""},
    {"negative stands", "[Vornex]\nRIOport=-1\n", -1, ""},
    {"folder gets a backslash", "[Vornex]\nRIOSPath=C:\\music\n", 888, "C:\\music\\"},
    {"folder keeps its backslash", "[Vornex]\nRIOSPath=C:\\music\\\n", 888, "C:\\music\\"},
    {"drive", "[Vornex]\nRIOSPath=C:\n", 888, "C:\\"},
    {"forward slash is no folder end", "[Vornex]\nRIOSPath=C:/music/\n", 888, "C:/music/\\"},
    {"folder empty", "[Vornex]\nRIOSPath=\n", 888, ""},
    {"names in any case, blanks around",
     "[ vornex ]\r\n  rioport  =  956  \r\n  riospath =  C:\\music  \r\n", 956, "C:\\music\\"},
    {"keys of another section", "[Other]\nRIOport=956\nRIOSPath=C:\\x\n[Vornex]\n", 888, ""},
};

class SettingsTest : public EntryTest {};

// Each row is a call of its own on the same settings file, so a value that was not read
// afresh would show up in the row after it. Without "RIOdevice" the real port is asked for,
// which the tests cannot reach: every call ends in "MPMan setup failed".
TEST_F(SettingsTest, EveryCallReadsPortAndFolderAfresh) {
  RecordingUi ui;
  for (const SettingsCase& c : kSettingsCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path("VORNEX.INI"));
    if (c.ini != nullptr) std::ofstream(Path("VORNEX.INI"), std::ios::binary) << c.ini;
    const std::size_t shown = ui.messages().size();

    EXPECT_EQ(Feed(ui, nullptr, 2), 0);

    EXPECT_EQ(portBase, c.portBase);
    EXPECT_EQ(ports_.bases.back(), c.portBase);
    EXPECT_EQ(ports_.devices.back(), "");
    EXPECT_STREQ(downloadFolder, c.folder);
    ASSERT_EQ(ui.messages().size(), shown + 1);
    EXPECT_EQ(ui.messages().back().text, "MPMan setup failed");
    EXPECT_EQ(ui.messages().back().owner, ui.host());
  }
}

// A folder of 259 characters leaves no room for the backslash in the 260-character buffer:
// it is kept whole, without one.
TEST_F(SettingsTest, FolderThatFillsTheBufferIsKeptWithoutBackslash) {
  const std::string folder(259, 'f');
  std::ofstream(Path("VORNEX.INI"), std::ios::binary) << "[Vornex]\nRIOSPath=" << folder << "\n";
  RecordingUi ui;
  Feed(ui, nullptr, 2);
  EXPECT_EQ(std::string(downloadFolder), folder);

  std::ofstream(Path("VORNEX.INI"), std::ios::binary)
      << "[Vornex]\nRIOSPath=" << folder.substr(1) << "\n";
  Feed(ui, nullptr, 2);
  EXPECT_EQ(std::string(downloadFolder), folder.substr(1) + "\\");
}

struct IniCase {
  const char* what;
  std::string ini;
  const char* section;
  const char* key;
  std::size_t size;
  const char* expected;
};

using namespace std::string_literals;

const IniCase kIniCases[] = {
    {"missing section gives the default", "[Other]\nkey=x\n", "Vornex", "key", 64, "dflt"},
    {"missing key gives the default", "[Vornex]\nother=x\n", "Vornex", "key", 64, "dflt"},
    {"value cut to fit with its NUL", "[Vornex]\nkey=abcdef\n", "Vornex", "key", 4, "abc"},
    {"first match wins", "[Vornex]\nkey=one\nkey=two\n", "Vornex", "key", 64, "one"},
    {"quotes around the value dropped", "[Vornex]\nkey=\" a b \"\n", "Vornex", "key", 64, " a b "},
    {"empty value is no default", "[Vornex]\nkey=\n", "Vornex", "key", 64, ""},
    {"comment and stray lines skipped", "; key=c\n[Vornex]\n;key=c\nnoequals\nkey=v\n", "Vornex",
     "key", 64, "v"},
    {"equals sign inside the value", "[Vornex]\nkey=a=b\n", "Vornex", "key", 64, "a=b"},
    {"no final line break", "[Vornex]\nkey=last", "Vornex", "key", 64, "last"},
    {"carriage returns only", "[Other]\rkey=x\r[Vornex]\rkey=cr\r", "Vornex", "key", 64, "cr"},
    {"line ends mixed", "[Other]\r\nkey=x\n\r[Vornex]\rother=1\nkey=mixed\r\n", "Vornex", "key", 64,
     "mixed"},
    {"a NUL ends its line only", "[Vornex]\nother=a\0key=hidden\nkey=next\n"s, "Vornex", "key", 64,
     "next"},
    {"a NUL inside the value cuts it", "[Vornex]\nkey=ab\0cd\n"s, "Vornex", "key", 64, "ab"},
    {"a UTF-8 byte-order mark is skipped", "\xEF\xBB\xBF[Vornex]\nkey=bom\n", "Vornex", "key", 64,
     "bom"},
    {"an overlong line is skipped to its end",
     "[Vornex]\nother=" + std::string(3 * kSettingsLineLimit, 'x') + "key=in\nkey=after\n",
     "Vornex", "key", 64, "after"},
    {"nothing past the file limit is read",
     std::string(kSettingsFileLimit, '\n') + "[Vornex]\nkey=late\n", "Vornex", "key", 64, "dflt"},
};

TEST_F(SettingsTest, IniReaderFollowsTheProfileRules) {
  for (const IniCase& c : kIniCases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Path("VORNEX.INI"), std::ios::binary) << c.ini;
    char out[64];
    settings_->GetString(c.section, c.key, "dflt  ", out, c.size);
    EXPECT_STREQ(out, c.expected);
  }
  std::filesystem::remove(Path("VORNEX.INI"));
  char out[8];
  settings_->GetString("Vornex", "key", "888", out, sizeof out);
  EXPECT_STREQ(out, "888");
}

}  // namespace
}  // namespace mpman::test
