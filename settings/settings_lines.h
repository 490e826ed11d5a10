// The settings file read as lines, bounded, the same way by the core's stand-in for
// GetPrivateProfileStringA and by the hosts that look at the file themselves.
//
// A line ends at a line feed, a carriage return or the pair of the two, so that files saved
// with Windows, Unix or old Mac line ends, or a mix of them, read alike. A NUL ends the
// text of its line; the rest of that line, up to its line end, is no part of it and the next
// line is read as usual. A UTF-8 byte-order mark at the start of the file is skipped.
//
// No input can make the reading unbounded: at most kSettingsLineLimit characters of a line
// are kept (the rest of it is skipped, the line marked cut), and at most kSettingsFileLimit
// bytes of the file are read (what follows is as if absent, the reader marked stopped). A
// settings file holds three short keys; anything near these limits is not one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace mpman {

inline constexpr std::size_t kSettingsLineLimit = 4096;
inline constexpr std::size_t kSettingsFileLimit = std::size_t{4} << 20;

struct SettingsLine {
  std::string_view text;  // up to the first NUL or the line end; valid until the next Next
  int number = 0;         // 1 for the first line
  bool cut = false;       // longer than kSettingsLineLimit; text holds its start
  bool nul = false;       // a NUL ended the text before the line end
};

class SettingsLineReader {
 public:
  // Reads the open file from where it stands; the file stays the caller's.
  explicit SettingsLineReader(std::FILE* file) : file_(file) {}
  // Reads bytes held in memory, bounded the same way.
  explicit SettingsLineReader(std::string_view bytes) : bytes_(bytes) {}

  SettingsLineReader(const SettingsLineReader&) = delete;
  SettingsLineReader& operator=(const SettingsLineReader&) = delete;

  // The next line, 0 at the end of the input or of the part that may be read.
  int Next(SettingsLine* line);

  // 1 once kSettingsFileLimit bytes were read and more followed.
  int stopped() const { return stopped_ ? 1 : 0; }

 private:
  // The next byte, or -1 at the end of what may be read.
  int Take();
  // 1 when chunk_ holds the next bytes, 0 at the end of the input.
  int Refill();

  std::FILE* file_ = nullptr;
  std::string_view bytes_;
  std::size_t consumed_ = 0;  // bytes taken from the input so far
  unsigned char chunk_[4096];
  std::size_t chunkAt_ = 0;
  std::size_t chunkLength_ = 0;
  int pending_ = -2;  // a byte taken ahead (the one after a CR), -2 for none
  int number_ = 0;
  bool stopped_ = false;
  bool ended_ = false;
  char text_[kSettingsLineLimit];
};

// What one line says. Blanks around names and values are dropped, and one pair of matching
// quotes around a value.
struct IniLine {
  enum Kind {
    kBlank,
    kComment,        // starts with ';' or '#'
    kSection,        // "[name]"
    kBrokenSection,  // '[' without its ']': ignored, the section stays as it was
    kPair,           // "name=value"
    kOther,          // none of these: ignored
  };
  Kind kind = kBlank;
  std::string_view name;
  std::string_view value;
};

IniLine ParseIniLine(std::string_view text);

// Reads on to the first line that sets key in section (names compared without regard to
// ASCII case; the first match wins). 1 with its value, valid until the reader's next Next,
// and its line; 0 when there is none.
int FindSetting(SettingsLineReader* reader, std::string_view section, std::string_view key,
                std::string_view* value, SettingsLine* line);

// 1 when the two names are the same without regard to ASCII case.
int SameName(std::string_view a, std::string_view b);

}  // namespace mpman
