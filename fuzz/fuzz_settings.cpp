// Arbitrary bytes as the settings file "VORNEX.INI", read the way every call reads it, and
// as the texts of the two settings themselves.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/text_buffer.h"
#include "entry/process_state.h"
#include "entry/settings.h"
#include "settings/ini_file_settings.h"
#include "settings/settings_keys.h"

namespace {

const std::string& IniPath() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("mpman_fuzz_settings_" + std::to_string(getpid()) + ".ini"))
                                      .string();
  return path;
}

// The value must be a NUL-terminated string inside its buffer.
void ExpectTerminated(const char* buffer, std::size_t size) {
  if (std::memchr(buffer, '\0', size) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpman;
  std::FILE* file = std::fopen(IniPath().c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, size, 1, file) != 1) std::abort();
  std::fclose(file);

  IniFileSettings settings(IniPath());
  char value[kTextBufferSize];
  for (const char* key : {kPortKey, kFolderKey, kDeviceKey}) {
    std::memset(value, 'x', sizeof value);
    settings.GetString(kSettingsSection, key, "888", value, sizeof value);
    ExpectTerminated(value, sizeof value);
    char small[5];
    settings.GetString(kSettingsSection, key, "default", small, sizeof small);
    ExpectTerminated(small, sizeof small);
  }
  char device[kTextBufferSize];
  ReadCallSettings(&settings, device, sizeof device);
  ExpectTerminated(device, sizeof device);
  ExpectTerminated(downloadFolder, sizeof downloadFolder);

  // The raw bytes as the settings' texts.
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)PortBaseFromText(text.c_str());
  char folder[kTextBufferSize];
  DownloadFolderFromText(text.c_str(), folder, sizeof folder);
  ExpectTerminated(folder, sizeof folder);
  char tiny[2];
  DownloadFolderFromText(text.c_str(), tiny, sizeof tiny);
  ExpectTerminated(tiny, sizeof tiny);
  return 0;
}
