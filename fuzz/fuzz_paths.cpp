// Arbitrary bytes as a PC path for BaseName and ExtensionOf, and as an entry name and a
// download folder for the download's target path (a download of an empty entry, so that
// only the path is at stake): the file lands under the plug-in's file name of the entry
// (transfer/download_name.h) or nowhere. The folder never leaves this process's own sandbox folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device/mpman_device.h"
#include "fuzz/fuzz_clock.h"
#include "transfer/download_name.h"
#include "transfer/file_transfer.h"
#include "transfer/path.h"

namespace {

const std::string& Sandbox() {
  static const std::string folder = [] {
    const std::string f =
        (std::filesystem::temp_directory_path() / ("mpman_fuzz_paths_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(f);
    return f + "/";
  }();
  return folder;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\' || c == ':';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpman;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* path = text.c_str();
  const std::size_t length = std::strlen(path);

  const char* base = BaseName(path);
  if (base < path || base > path + length) std::abort();
  for (const char* p = base; *p != '\0'; ++p) {
    if (IsSeparator(*p)) std::abort();
  }
  if (base > path && !IsSeparator(base[-1])) std::abort();
  const char* extension = ExtensionOf(path);
  if (extension < path || extension > path + length) std::abort();
  if (*extension != '\0' && extension[-1] != '.') std::abort();
  if (std::strchr(extension, '.') != nullptr) std::abort();

  // Entry name: the text up to its first NUL, cut to the record's field. Folder: the sandbox,
  // then the rest of the bytes with every '.' made '_', so that it cannot climb out.
  static MPManDevice device;
  device = MPManDevice{};
  fuzz::StepClock clock;
  device.Attach(nullptr, &clock);
  device.Reset();
  DirEntry& entry = device.entries[0];
  std::snprintf(entry.name, sizeof entry.name, "%s", path);
  device.entryCount = 1;
  device.totalBlocks = 256;
  std::string folder = Sandbox();
  if (length < size) folder += text.substr(length + 1);
  for (char& c : folder) {
    if (c == '.' || c == '\0') c = '_';
  }
  // The file's name: the entry's after its last backslash, made safe for Windows; it is one
  // name of one folder, never a way out of it.
  char fileName[260];
  const bool writable =
      PlugInFileName(entry.name, fileName, sizeof fileName) != DownloadName::kUnwritable;
  if (writable && (fileName[0] == '\0' || std::strcmp(fileName, ".") == 0 ||
                   std::strcmp(fileName, "..") == 0 || std::strpbrk(fileName, "/\\") != nullptr)) {
    std::abort();
  }
  const int copied = RxFileAt(device, 0, nullptr, folder.c_str());
  if (copied == 1 && !writable) std::abort();
  std::error_code ignored;
  std::vector<std::filesystem::path> files;
  for (const auto& f : std::filesystem::directory_iterator(Sandbox(), ignored)) {
    files.push_back(f.path());
  }
  if (copied == 1) {
    // One file was written, and exactly at the folder's text followed by that name; nothing
    // beside it is left.
    if (files.size() != 1 || files[0] != std::filesystem::path(folder + fileName)) {
      std::abort();
    }
  } else if (!files.empty()) {
    // A refused or failed download leaves nothing.
    std::abort();
  }
  for (const auto& f : files) std::filesystem::remove_all(f, ignored);
  return 0;
}
