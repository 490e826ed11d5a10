// Deterministic pseudo-random numbers for the simulator's faults (splitmix64): the same seed and
// the same register accesses give the same faults on every run and every platform.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace mpman::sim {

class SimRandom {
 public:
  explicit SimRandom(std::uint64_t seed = 1) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in (0, 1].
  double Uniform() { return static_cast<double>((Next() >> 11) + 1) * 0x1.0p-53; }

  // Uniform in 0 to n - 1; n > 0.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }

  // How many trials up to and including the next success, each succeeding with probability p:
  // 1 for p >= 1, "never" (the largest count) for p <= 0. Lets the hot path count down instead
  // of drawing a number per byte.
  std::uint64_t Gap(double p) {
    constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    if (!(p > 0)) return kNever;
    if (p >= 1) return 1;
    const double gap = std::floor(std::log(Uniform()) / std::log1p(-p)) + 1;
    return gap >= 1.8e19 ? kNever : static_cast<std::uint64_t>(gap);
  }

 private:
  std::uint64_t state_;
};

}  // namespace mpman::sim
