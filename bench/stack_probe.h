// Measures how deep into its stack a piece of work reaches: the work runs on a thread whose
// stack is painted with a pattern first; afterwards the painted bytes that were overwritten
// tell the depth. The thread and its stack are made before the work starts, so a heap count
// taken inside the work does not see them.
#pragma once

#include <cstddef>
#include <functional>

namespace mpman::bench {

// Runs work on a fresh thread with a stack of stackBytes; returns the bytes of that stack
// the work used (thread start-up included, a few hundred bytes).
std::size_t StackBytesUsed(const std::function<void()>& work, std::size_t stackBytes = 8 << 20);

}  // namespace mpman::bench
