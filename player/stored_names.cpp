/*
 * Answers by the upload's own test, so both give the same type.
 */
#include "player/stored_names.h"

#include "transfer/file_transfer.h"

namespace mpman::player {

bool StoredAsMp3(const std::string& name) {
  return IsMp3Name(name.c_str());
}

}  // namespace mpman::player
