// The size of every text buffer of the library: messages, figures, settings values and PC
// paths are all formatted into buffers of this many characters, the NUL included (the
// Windows MAX_PATH).
#pragma once

#include <cstddef>

namespace mpman {

inline constexpr std::size_t kTextBufferSize = 260;

}  // namespace mpman
