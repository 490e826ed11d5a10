/*
 * Scans a settings file line by line for entries that would be ignored or read unexpectedly, and
 * separately rewrites the paths held in settings that are already loaded. The scan opens the file
 * itself and only returns texts, each prefixed with path and line number where one line is to
 * blame. The path step never looks at the file's contents: it takes the folder from the file's
 * path and overrides values in the settings object it is given. Section and key names are compared
 * in lower case, so their spelling in the file may vary.
 */
#include "cli/settings_warnings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "entry/settings.h"
#include "link/port_argument.h"

namespace mpman::cli {
namespace {

std::string Trimmed(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Digits only, so a sign, a 0x prefix or an empty value fails. The limit of nine digits keeps the
// largest accepted value, 999999999, within 32 bits.
bool PlainDecimal(const std::string& value) {
  if (value.empty() || value.size() > 9) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Strips one pair of matching quotes: "632" in quotes becomes 632. The length test keeps a lone
// quote from counting as its own closing one.
std::string Unquoted(const std::string& value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// /a/b.ini gives /a, /b.ini gives / and a bare b.ini gives a dot.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// An empty result also comes back when the file cannot be opened, so it does not prove that the
// file was read.
std::vector<std::string> SettingsWarnings(const std::string& path) {
  std::vector<std::string> warnings;
  std::ifstream file(path, std::ios::binary);
  if (!file) return warnings;
  const std::string known[] = {Lower(kPortKey), Lower(kFolderKey), Lower(kDeviceKey)};
  std::map<std::string, int> firstLine;
  bool anySection = false;
  bool inSection = false;
  bool anything = false;
  std::string raw;
  for (int number = 1; std::getline(file, raw); ++number) {
    const std::string line = Trimmed(raw);
    const std::string at = fmt::format("{}:{}: ", path, number);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // Set only after blank and comment lines are skipped, so a file of nothing but comments draws
    // no warning about a missing section.
    anything = true;
    if (line[0] == '[') {
      std::size_t close = line.find(']');
      if (close == std::string::npos) {
        // The current section stays as it was, so the keys that follow still count towards the
        // section before the broken header.
        warnings.push_back(at + "a section header without its ']'; the line is ignored");
        continue;
      }
      inSection = Lower(Trimmed(line.substr(1, close - 1))) == Lower(kSettingsSection);
      anySection = anySection || inSection;
      continue;
    }
    if (!inSection) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      warnings.push_back(at + "'" + line + "' is not a setting (key=value); it is ignored");
      continue;
    }
    const std::string key = Trimmed(line.substr(0, equals));
    const std::string value = Unquoted(Trimmed(line.substr(equals + 1)));
    bool isKnown = false;
    for (const std::string& name : known) isKnown = isKnown || Lower(key) == name;
    if (!isKnown) {
      warnings.push_back(at + "unknown key '" + key + "'; mpman reads " + kPortKey + ", " +
                         kFolderKey + " and " + kDeviceKey);
      continue;
    }
    // emplace keeps the existing entry, so a third setting of a key still names the first line.
    // The map outlives section changes, so repeats across two sections of the same name are found
    // too. A repeated value is not checked further, since it has no effect.
    auto [first, inserted] = firstLine.emplace(Lower(key), number);
    if (!inserted) {
      warnings.push_back(at + key + " is set again; the first, on line " +
                         std::to_string(first->second) + ", counts");
      continue;
    }
    if (Lower(key) == Lower(kPortKey) && !PlainDecimal(value)) {
      const std::int32_t base = PortBaseFromText(value.c_str());
      warnings.push_back(at + fmt::format("{}={} is not a plain decimal number; it is read as "
                                          "{} (0x{:X}); write the base in decimal, as {}=632 for "
                                          "0x278",
                                          kPortKey, value, base, static_cast<unsigned>(base),
                                          kPortKey));
    }
  }
  if (anything && !anySection) {
    warnings.push_back(path + ": no [" + kSettingsSection + "] section; the defaults apply");
  }
  return warnings;
}

std::string ResolvePath(const std::string& path, const std::string& home,
                        const std::string& folder) {
  std::string resolved = path;
  // Only a bare ~ or a leading ~/ is expanded: with home /home/u, ~/mp3 becomes /home/u/mp3, while
  // ~bob/mp3 keeps its tilde. Without a home the tilde stays.
  if (!home.empty() && (resolved == "~" || resolved.rfind("~/", 0) == 0)) {
    resolved = home + resolved.substr(1);
  }
  return ResolvedFrom(resolved, folder);
}

void ResolveSettingsPaths(CliSettings& settings, const std::string& settingsPath) {
  const char* homeVariable = std::getenv("HOME");
  const std::string home = homeVariable != nullptr ? homeVariable : "";
  const std::string folder = FolderOf(settingsPath);

  const std::string downloads = settings.Get(kFolderKey, "");
  if (!downloads.empty()) {
    settings.Override(kFolderKey, ResolvePath(downloads, home, folder));
  }
  const std::string device = settings.Get(kDeviceKey, "");
  PortArgument port;
  std::string error;
  if (IsSimulatorDevice(device)) {
    // A malformed one is told when the port is opened.
    if (ParsePortArgument(device, &port, &error)) {
      // Only the home folder is dealt with here; the settings file's folder comes in through
      // WithImageFrom below.
      port.image = ResolvePath(port.image, home, "");
      settings.Override(kDeviceKey, WithImageFrom(port, folder));
    }
  } else if (device == "~" || device.rfind("~/", 0) == 0) {
    // Any other device value stays as written and is not taken relative to the settings file's
    // folder.
    settings.Override(kDeviceKey, ResolvePath(device, home, ""));
  }
}

}  // namespace mpman::cli
