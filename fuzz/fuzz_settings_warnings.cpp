// Bytes as mpman's settings file: the host's warnings about it and the values it reads from
// its copy in memory. Every warning is one line that names the file; every value the host
// reads is what the core's reader takes from the same bytes on disk, before the core's cut.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/text_buffer.h"
#include "host/layered_settings.h"
#include "host/settings_warnings.h"
#include "settings/ini_file_settings.h"
#include "settings/settings_keys.h"

namespace {

const std::string& IniPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("mpman_fuzz_settings_warnings_" + std::to_string(getpid()) + ".ini"))
          .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpman;
  if (size == 0) return 0;
  // The first byte says whether --port was given.
  const bool portGiven = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const host::SettingsReport report = host::SettingsWarnings("s.ini", text, portGiven);
  for (const std::string& warning : report.warnings) {
    if (warning.rfind("s.ini", 0) != 0 || warning.find('\n') != std::string::npos) std::abort();
  }
  if (!report.refusal.empty() &&
      (report.refusal.rfind("s.ini:", 0) != 0 || report.refusal.find('\n') != std::string::npos)) {
    std::abort();
  }

  std::FILE* file = std::fopen(IniPath().c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!text.empty() && std::fwrite(text.data(), text.size(), 1, file) != 1) std::abort();
  std::fclose(file);
  IniFileSettings core(IniPath());
  host::LayeredSettings settings(text);
  for (const char* key : {kPortKey, kFolderKey, kDeviceKey}) {
    const std::string whole = settings.Get(key, "none ");
    char cut[kTextBufferSize];
    core.GetString(kSettingsSection, key, "none ", cut, sizeof cut);
    if (whole.substr(0, kTextBufferSize - 1) != cut) std::abort();
    char hosted[kTextBufferSize];
    settings.GetString(kSettingsSection, key, "none ", hosted, sizeof hosted);
    if (std::strcmp(hosted, cut) != 0) std::abort();
  }
  return 0;
}
