// The call's settings: the port base ("RIOport"), the download folder ("RIOSPath") and the
// register-access backend ("RIOdevice"), all in section "Vornex" of "VORNEX.INI". They are
// read afresh at the start of every call of do_feed_mpman.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "entry/host_services.h"

namespace mpman {

inline constexpr const char kSettingsFile[] = "VORNEX.INI";
inline constexpr const char kSettingsSection[] = "Vornex";
inline constexpr const char kPortKey[] = "RIOport";
inline constexpr const char kFolderKey[] = "RIOSPath";
// Optional: empty or absent means the real port at "RIOport"; "sim:PATH[,options]" the
// simulator. Handed to PortProvider::OpenPort as it stands.
inline constexpr const char kDeviceKey[] = "RIOdevice";

inline constexpr std::int32_t kDefaultPortBase = 888;  // 0x378, LPT1

// Decimal conversion of "RIOport", atoi-style: leading blanks skipped, an optional sign, then
// digits up to the first other character; no digits gives 0. A result of 0 means 888; any
// other value, negative ones included, stands.
std::int32_t PortBaseFromText(const char* text);

// "RIOSPath" as downloadFolder holds it: the value with one backslash appended when it is not
// empty and does not already end in one. folder has room for size characters with the NUL;
// a value that leaves no room for the backslash is stored cut, without it.
void DownloadFolderFromText(const char* text, char* folder, std::size_t size);

// Reads "RIOport" and "RIOSPath" into portBase and downloadFolder (entry/process_state.h)
// and "RIOdevice" into device (size characters with the NUL). A null source reads as an
// absent file: the defaults apply.
void ReadCallSettings(SettingsSource* source, char* device, std::size_t size);

// A SettingsSource over an INI file, for hosts without GetPrivateProfileStringA, read with
// the same rules: "[section]" headers and "key=value" lines, section and key names compared
// without regard to ASCII case, blanks around names and values ignored, one pair of matching
// quotes around a value dropped, the first match wins. A missing file, section or key gives
// the default; the result is cut to fit out with its NUL. The file is read on every call,
// line by line and bounded as entry/settings_lines.h says.
class IniFileSettings final : public SettingsSource {
 public:
  explicit IniFileSettings(std::string path) : path_(std::move(path)) {}

  void GetString(const char* section, const char* key, const char* defaultValue, char* out,
                 std::size_t size) override;

 private:
  std::string path_;
};

}  // namespace mpman
