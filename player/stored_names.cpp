#include "player/stored_names.h"

#include <cctype>

#include "transfer/path.h"

namespace mpman::player {

bool StoredAsMp3(const std::string& name) {
  std::string extension = ExtensionOf(name.c_str());
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "mp3";
}

}  // namespace mpman::player
