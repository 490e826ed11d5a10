/*
 * Reads the settings file into memory under a size limit and a time limit. What stat can tell is
 * refused before the open; the read loop applies the size limit again to what arrives, as a pipe
 * or a device has no length to check beforehand. The caller's file is filled only after a complete
 * read.
 */
#include "host/settings_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "settings/settings_lines.h"

namespace mpman::host {
namespace {

std::string TooLarge(const std::string& path) {
  return fmt::format(
      "the settings file {} is larger than {} MiB, which no settings file is; "
      "give --config the right file",
      path, kSettingsFileLimit >> 20);
}

}  // namespace

int ReadSettingsFile(const std::string& path, SettingsFile* file, std::string* problem) {
  *file = SettingsFile{};
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    // Only a missing file means defaults. Another error, such as a folder that may not be
    // searched, is told, so that existing settings are not silently passed over.
    if (errno == ENOENT) return 1;
    *problem = "cannot read the settings file " + path + ": " + std::strerror(errno);
    return 0;
  }
  if (S_ISDIR(status.st_mode)) {
    *problem = "the settings file " + path + " is a folder, not a file";
    return 0;
  }
  if (S_ISREG(status.st_mode) && static_cast<std::uintmax_t>(status.st_size) > kSettingsFileLimit) {
    *problem = TooLarge(path);
    return 0;
  }
  // Without O_NONBLOCK the open of a FIFO would wait for a writer for ever.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *problem = "cannot read the settings file " + path + ": " + std::strerror(errno);
    return 0;
  }
  // One deadline covers the whole read, so a stream that sends a little now and then cannot renew
  // its time.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kSettingsReadSeconds);
  std::string text;
  char chunk[65536];
  int result = 1;
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
      if (text.size() > kSettingsFileLimit) {
        *problem = TooLarge(path);
        result = 0;
        break;
      }
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *problem = "cannot read the settings file " + path + ": " + std::strerror(errno);
      result = 0;
      break;
    }
    // The time is looked at only when nothing is ready to read; data that keeps coming is stopped
    // by the size limit. When poll returns anything but 0, the loop goes back to read.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) == 0) {
      *problem = fmt::format(
          "the settings file {} did not end within {} seconds; give --config "
          "a file, not a stream that stays open",
          path, kSettingsReadSeconds);
      result = 0;
      break;
    }
  }
  // The loop is left only by break, so success and failure both close the descriptor here.
  close(fd);
  if (result == 0) return 0;
  file->exists = true;
  file->text = std::move(text);
  return 1;
}

}  // namespace mpman::host
