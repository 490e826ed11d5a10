// PC files through the C library's narrow calls alone, for every layer that touches them.
//
// The plug-in must load on Windows 95, 98 and ME as on NT 4: their msvcrt.dll and kernel32
// have the narrow file calls below, but neither the wide-character ones nor the calls that
// std::filesystem's runtime imports (GetFileSizeEx, _wstat64, ...), so nothing behind the
// plug-in uses std::filesystem or a wide path (tests/win/import_check.sh holds the DLL to it).
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace mpman {

// The size in bytes of an open file, which is left at its start. False when it cannot be
// told: the file cannot seek (a pipe, a device), its size is beyond a long (as every size of
// 2 GiB or more is on 32-bit Windows), or it is a folder, which POSIX systems open for reading
// and seek in but whose bytes cannot be read.
inline bool SizeOfOpenFile(std::FILE* file, std::int64_t* bytes) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  const int first = std::fgetc(file);
  if ((first == EOF && std::ferror(file) != 0) || std::fseek(file, 0, SEEK_SET) != 0) {
    return false;
  }
  *bytes = end;
  return true;
}

// Whether path names a file of bytes, not a folder or a device (which a rename must never
// replace). stat() is the one call here beyond ISO C: POSIX's, and msvcrt.dll's narrow _stat,
// which every version has.
inline bool IsRegularFile(const char* path) {
  struct stat status {};
  return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// Whether path names a folder.
inline bool IsFolder(const char* path) {
  struct stat status {};
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether nothing at all bears the name: opening it fails for want of it. A name that exists
// but cannot be read counts as taken.
inline bool NameIsFree(const char* path) {
  errno = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file != nullptr) {
    std::fclose(file);
    return false;
  }
  return errno == ENOENT;
}

// Puts the file at from in the place of the file at to, both in one folder. The C library's
// rename replaces a file in one step on POSIX systems; Windows' refuses while to exists, so
// there the old file first steps aside to aside (a free name in the same folder), comes back
// when the second rename fails, and is removed once the new one stands. False when to still
// holds what it held (from then stays as it is).
inline bool ReplaceFile(const char* from, const char* to, const char* aside) {
  if (std::rename(from, to) == 0) return true;
  if (std::rename(to, aside) != 0) return false;
  if (std::rename(from, to) != 0) {
    std::rename(aside, to);
    return false;
  }
  std::remove(aside);
  return true;
}

}  // namespace mpman
