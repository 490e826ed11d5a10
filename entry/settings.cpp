/*
 * Fetches three text settings: the port base and download folder pass through one reused buffer
 * into process-wide variables, the device goes straight to the caller's buffer.
 */
#include "entry/settings.h"

#include <cstring>

#include "base/text_buffer.h"
#include "entry/process_state.h"
#include "settings/settings_keys.h"

namespace mpman {

void ReadCallSettings(SettingsSource* source, char* device, std::size_t size) {
  char text[kTextBufferSize];
  auto read = [source](const char* key, const char* defaultValue, char* out, std::size_t room) {
    if (source != nullptr) {
      source->GetString(kSettingsSection, key, defaultValue, out, room);
    } else {
      // Without a source the defaults take the same path, so "888" is still parsed by
      // PortBaseFromText.
      CopyValueCut(defaultValue, defaultValue + std::strlen(defaultValue), out, room);
    }
  };
  read(kPortKey, "888", text, sizeof text);
  portBase = PortBaseFromText(text);
  read(kFolderKey, "", text, sizeof text);
  DownloadFolderFromText(text, downloadFolder, sizeof downloadFolder);
  read(kDeviceKey, "", device, size);
}

}  // namespace mpman
