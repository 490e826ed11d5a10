// The settings' names and what their values mean: the port base ("RIOport"), the download
// folder ("RIOSPath") and the register-access backend ("RIOdevice"), all in section "Vornex"
// of "VORNEX.INI", read by the plug-in and by every other host alike.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace mpman
