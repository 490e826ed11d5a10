// The page of `mpman serve`: the files of web/page/ (HTML, CSS and plain JavaScript, with no
// external resource of any kind), built into the program by the build (web/CMakeLists.txt).
#pragma once

#include <cstddef>
#include <string>

namespace mpman::web {

struct ServePageFile {
  const char* path;  // as the page asks for it: "/", "/page.css", "/page.js"
  const char* type;  // its Content-Type
  const unsigned char* bytes;
  std::size_t size;
};

// Every file of the page; the list ends with a file whose path is null.
const ServePageFile* ServePageFiles();

// The file the page asks for at path, or null.
inline const ServePageFile* FindServePageFile(const std::string& path) {
  for (const ServePageFile* file = ServePageFiles(); file->path != nullptr; ++file) {
    if (path == file->path) return file;
  }
  return nullptr;
}

}  // namespace mpman::web
