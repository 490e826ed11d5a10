/*
 * Turns a settings file, open or held in memory, into lines and finds one key's value among them.
 * FindSetting pulls lines from SettingsLineReader::Next, has ParseIniLine classify them and
 * compares names through SameName. Next draws single bytes from Take, which calls Refill once the
 * current chunk is used up. The text and value handed out are views into the reader's text_
 * buffer, so a caller copies what it needs before the next line is read.
 */
#include "settings/settings_lines.h"

#include <cctype>
#include <cstring>

namespace mpman {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

IniLine ParseIniLine(std::string_view text) {
  IniLine line;
  text = Trimmed(text);
  if (text.empty()) return line;
  if (text[0] == ';' || text[0] == '#') {
    line.kind = IniLine::kComment;
    return line;
  }
  if (text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      line.kind = IniLine::kBrokenSection;
      return line;
    }
    line.kind = IniLine::kSection;
    line.name = Trimmed(text.substr(1, close - 1));
    return line;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    line.kind = IniLine::kOther;
    return line;
  }
  line.kind = IniLine::kPair;
  line.name = Trimmed(text.substr(0, equals));
  std::string_view value = Trimmed(text.substr(equals + 1));
  // The size test keeps a lone quote as the value. The trim came first, so blanks inside the
  // quotes survive.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  line.value = value;
  return line;
}

int FindSetting(SettingsLineReader* reader, std::string_view section, std::string_view key,
                std::string_view* value, SettingsLine* line) {
  bool inSection = false;
  while (reader->Next(line) != 0) {
    const IniLine parsed = ParseIniLine(line->text);
    if (parsed.kind == IniLine::kSection) {
      // Decided afresh at each header, so a section that appears twice is searched in both places.
      inSection = SameName(parsed.name, section) != 0;
    } else if (inSection && parsed.kind == IniLine::kPair && SameName(parsed.name, key) != 0) {
      *value = parsed.value;
      return 1;
    }
  }
  return 0;
}

int SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return 0;
    }
  }
  return 1;
}

int SettingsLineReader::Refill() {
  const bool first = consumed_ == 0;
  chunkAt_ = 0;
  chunkLength_ = 0;
  if (file_ != nullptr) {
    chunkLength_ = std::fread(chunk_, 1, sizeof chunk_, file_);
  } else if (consumed_ < bytes_.size()) {
    // Take has counted all bytes of the last chunk by now, so consumed_ is also the offset of the
    // next one.
    chunkLength_ = bytes_.size() - consumed_;
    if (chunkLength_ > sizeof chunk_) chunkLength_ = sizeof chunk_;
    std::memcpy(chunk_, bytes_.data() + consumed_, chunkLength_);
  }
  // The skipped mark counts as consumed, which keeps that offset right and charges it to the file
  // limit.
  if (first && chunkLength_ >= 3 && std::memcmp(chunk_, "\xEF\xBB\xBF", 3) == 0) {
    chunkAt_ = 3;
    consumed_ = 3;
  }
  return chunkLength_ > chunkAt_ ? 1 : 0;
}

int SettingsLineReader::Take() {
  if (pending_ != -2) {
    int c = pending_;
    pending_ = -2;
    return c;
  }
  if (ended_) return -1;
  if (chunkAt_ == chunkLength_ && Refill() == 0) {
    ended_ = true;
    return -1;
  }
  // Tested after the refill, so an input of exactly the limit ends normally and leaves stopped_
  // false.
  if (consumed_ == kSettingsFileLimit) {
    stopped_ = true;
    ended_ = true;
    return -1;
  }
  ++consumed_;
  return chunk_[chunkAt_++];
}

int SettingsLineReader::Next(SettingsLine* line) {
  std::size_t length = 0;
  bool any = false;
  bool cut = false;
  bool nul = false;
  for (;;) {
    const int c = Take();
    if (c < 0) {
      // A last line without a line end still counts, while "a\n" gives one line, not two.
      if (!any) return 0;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      const int after = Take();
      // This byte opens the next line; Take hands it out again without counting it twice.
      if (after >= 0 && after != '\n') pending_ = after;
      break;
    }
    if (nul) continue;
    if (c == '\0') {
      nul = true;
      continue;
    }
    if (length == sizeof text_) {
      cut = true;
      continue;
    }
    text_[length++] = static_cast<char>(c);
  }
  line->text = std::string_view(text_, length);
  line->number = ++number_;
  line->cut = cut;
  line->nul = nul;
  return 1;
}

}  // namespace mpman
