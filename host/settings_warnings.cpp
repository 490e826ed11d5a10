/*
 * Checks the text of a settings file and resolves the paths among the settings. SettingsWarnings
 * walks the lines once and changes no setting: it gathers any number of warnings but keeps only
 * the first refusal, for a value that would be used cut. ResolveSettingsPaths works on the layered
 * settings instead and writes the resolved paths back as overrides. Keys and section names are
 * compared in lower case throughout the check.
 */
#include "host/settings_warnings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "base/text_buffer.h"
#include "link/port_argument.h"
#include "settings/settings_keys.h"
#include "settings/settings_lines.h"

namespace mpman::host {
namespace {

std::string Trimmed(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
  // tolower is defined only for unsigned char values and EOF, so a byte above 127 must not reach
  // it as a negative char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool PlainDecimal(const std::string& value) {
  // Nine digits at most keep the number inside 32 bits, as 999999999 still fits.
  if (value.empty() || value.size() > 9) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "/etc/x.ini" gives "/etc", "/x.ini" gives "/", and a bare "x.ini" gives ".", the current folder.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

SettingsReport SettingsWarnings(const std::string& path, const std::string& text, bool portGiven) {
  SettingsReport report;
  std::vector<std::string>& warnings = report.warnings;
  const std::string known[] = {Lower(kPortKey), Lower(kFolderKey), Lower(kDeviceKey)};
  std::map<std::string, int> firstLine;
  bool anySection = false;
  bool inSection = false;
  bool anything = false;
  auto reader = std::make_unique<SettingsLineReader>(text);
  SettingsLine read;
  while (reader->Next(&read) != 0) {
    const int number = read.number;
    const std::string at = fmt::format("{}:{}: ", path, number);
    if (read.nul) {
      warnings.push_back(at + "a NUL byte ends the line's text; the rest of the line is ignored");
    }
    const IniLine line = ParseIniLine(read.text);
    // Set below for the first setting of a known key, whose cut line is more than a warning.
    bool used = false;
    std::string key;
    switch (line.kind) {
      case IniLine::kBlank:
      case IniLine::kComment:
        break;
      case IniLine::kBrokenSection:
        warnings.push_back(at + "a section header without its ']'; the line is ignored");
        break;
      case IniLine::kSection:
        // Any well-formed header switches inSection on or off, so a foreign section's lines are
        // not judged, and a section that comes back later is read on. anySection stays true once
        // set.
        inSection = Lower(std::string(line.name)) == Lower(kSettingsSection);
        anySection = anySection || inSection;
        break;
      case IniLine::kOther:
        if (inSection) {
          warnings.push_back(at + "'" + Trimmed(std::string(read.text)) +
                             "' is not a setting (key=value); it is ignored");
        }
        break;
      case IniLine::kPair: {
        if (!inSection) break;
        key = std::string(line.name);
        const std::string value(line.value);
        bool isKnown = false;
        for (const std::string& name : known) isKnown = isKnown || Lower(key) == name;
        if (!isKnown) {
          warnings.push_back(at + "unknown key '" + key + "'; mpman reads " + kPortKey + ", " +
                             kFolderKey + " and " + kDeviceKey);
          break;
        }
        // emplace keeps the entry that is already there, so a repeated key finds the line of its
        // first setting. The repeat leaves used false, and a cut line there is worth only a
        // warning.
        auto [first, inserted] = firstLine.emplace(Lower(key), number);
        if (!inserted) {
          warnings.push_back(at + key + " is set again; the first, on line " +
                             std::to_string(first->second) + ", counts");
          break;
        }
        used = true;
        // --port stands in for the port base and the device, but not for the folder.
        const bool replaced = portGiven && Lower(key) != Lower(kFolderKey);
        // A buffer of kTextBufferSize holds one character less, as its last place goes to the
        // closing NUL; a value of exactly that size is already too long. A cut line is left to the
        // check after the switch, so it is not told twice.
        if (!read.cut && value.size() >= kTextBufferSize) {
          const std::string told = at + fmt::format(
                                            "{} is {} characters long, more than the {} "
                                            "that the plug-in and mpman's core read",
                                            key, value.size(), kTextBufferSize - 1);
          if (Lower(key) == Lower(kFolderKey)) {
            warnings.push_back(told + "; mpman uses it whole");
          } else if (replaced) {
            warnings.push_back(told + "; --port is used instead");
          } else if (report.refusal.empty()) {
            // A shortened port or device could still be a valid name for something else, so this
            // is a refusal and not a warning. An earlier refusal is kept.
            report.refusal = told +
                             ", and cut it would name another port or player image: "
                             "shorten it, or give --port";
          }
        }
        // An empty value is not a plain decimal either and is told here too. The message shows the
        // base that PortBaseFromText makes of the text, in decimal and hex.
        if (Lower(key) == Lower(kPortKey) && !PlainDecimal(value) && !read.cut) {
          const std::int32_t base = PortBaseFromText(value.c_str());
          warnings.push_back(at + fmt::format("{}={} is not a plain decimal number; it is read as "
                                              "{} (0x{:X}); write the base in decimal, as {}=632 "
                                              "for 0x278",
                                              kPortKey, value, base, static_cast<unsigned>(base),
                                              kPortKey));
        }
        // The value that was cut will not be used, so the check below warns about the line instead
        // of refusing the file.
        if (read.cut && replaced) used = false;
        break;
      }
    }
    // A broken header or a stray line counts as content. A file of blank lines and comments alone
    // does not, and so gets no warning about a missing section.
    if (line.kind != IniLine::kBlank && line.kind != IniLine::kComment) anything = true;
    // The breaks above leave only the switch, so a cut line of any kind arrives here. Only a pair
    // sets used, so key is filled when the refusal names it.
    if (read.cut) {
      const std::string told =
          at + fmt::format("the line is longer than {} characters", kSettingsLineLimit);
      if (!used) {
        warnings.push_back(told + fmt::format("; only its first {} are read", kSettingsLineLimit));
      } else if (report.refusal.empty()) {
        report.refusal = told + ", the most a settings line may hold, so " + key +
                         " would be read cut: shorten it";
      }
    }
  }
  if (anything && !anySection) {
    warnings.push_back(path + ": no [" + kSettingsSection + "] section; the defaults apply");
  }
  return report;
}

std::string ResolvePath(const std::string& path, const std::string& home,
                        const std::string& folder) {
  std::string resolved = path;
  // With home "/home/u", "~/music" becomes "/home/u/music", since substr(1) keeps the slash. A
  // form such as "~name" is left as it stands, and so is "~" when home is empty.
  if (!home.empty() && (resolved == "~" || resolved.rfind("~/", 0) == 0)) {
    resolved = home + resolved.substr(1);
  }
  return ResolvedFrom(resolved, folder);
}

std::string ResolveSettingsPaths(LayeredSettings& settings, const std::string& settingsPath) {
  const std::string home = HomeFolder();
  const std::string folder = FolderOf(settingsPath);
  // Gives a message only when the path needs a home folder and none is known. It has to be asked
  // before ResolvePath, which would otherwise take "~" for an ordinary name.
  auto homeless = [&](const char* key, const std::string& path) {
    return home.empty() && (path == "~" || path.rfind("~/", 0) == 0)
               ? fmt::format(
                     "{}: {}={} starts with ~, and no home folder is known (HOME is "
                     "not set); write the whole path",
                     settingsPath, key, path)
               : std::string();
  };

  // An empty folder setting is left alone, so that no override turns it into a path.
  const std::string downloads = settings.Get(kFolderKey, "");
  if (!downloads.empty()) {
    const std::string problem = homeless(kFolderKey, downloads);
    if (!problem.empty()) return problem;
    settings.Override(kFolderKey, ResolvePath(downloads, home, folder));
  }
  const std::string device = settings.Get(kDeviceKey, "");
  PortArgument port;
  std::string error;
  if (IsSimulatorDevice(device)) {
    // A malformed one is told when the port is opened.
    if (ParsePortArgument(device, &port, &error)) {
      const std::string problem = homeless(kDeviceKey, port.image);
      if (!problem.empty()) return problem;
      // Only the image part is expanded, as the "~" stands behind "sim:" in the whole string.
      // WithImageFrom then puts the string together again, with a relative image taken from the
      // settings file's folder.
      port.image = ResolvePath(port.image, home, "");
      settings.Override(kDeviceKey, WithImageFrom(port, folder));
    }
  } else if (device == "~" || device.rfind("~/", 0) == 0) {
    // Outside the simulator only a leading "~" is expanded; another device text keeps its form and
    // is not tied to the settings file's folder.
    const std::string problem = homeless(kDeviceKey, device);
    if (!problem.empty()) return problem;
    settings.Override(kDeviceKey, ResolvePath(device, home, ""));
  }
  return {};
}

}  // namespace mpman::host
