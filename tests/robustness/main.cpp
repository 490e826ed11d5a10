// mpman_robustness: the proofs of robustness as one program, for CI (bounded runs) and for
// the long runs of scripts/robustness.sh.
//
//   mpman_robustness sweep [--stride K] [--folder DIR] [--verbose]
//   mpman_robustness soak [--runs N] [--first-seed S] [--folder DIR] [--verbose]
//   mpman_robustness cuts [--points N] [--folder DIR] [--verbose]
//   mpman_robustness repair-cuts [--points N] [--exact] [--folder DIR]
//
// Prints its figures on stdout; exit 0 when every invariant held, 1 when one broke, 2 for a
// usage error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/robustness/power_cuts.h"
#include "tests/robustness/repair_sweep.h"
#include "tests/robustness/soak.h"
#include "tests/robustness/sweep.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: mpman_robustness sweep|soak|cuts [options]\n"
               "  sweep                fail each command of a fixed job once, then for good\n"
               "  soak                 seeded runs with random faults of every kind\n"
               "  cuts                 power cuts spread over an upload, a delete and a format\n"
               "  repair-cuts          power cuts in every block write of nine jobs, each state\n"
               "                       checked and repaired (--points per block write)\n"
               "options:\n"
               "  --stride K           sweep: every K-th command only (default 1, all)\n"
               "  --runs N             soak: number of runs (default 300)\n"
               "  --first-seed S       soak: seed of the first run (default 1)\n"
               "  --points N           cuts: cut points per job (default 60); repair-cuts: per\n"
               "                       block write (default 1; above 1, at least 14 a job)\n"
               "  --exact              repair-cuts: files of exact multiples of the block size\n"
               "  --folder DIR         working folder (default a fresh one under $TMPDIR)\n"
               "  --verbose            one line per run\n");
}

// True only when the whole text is a decimal number. end == text catches text without digits, such
// as "" or "abc", and a character left at end catches "12x". out is written even when the answer
// is false; that does no harm here, because main then falls through to its bad-argument branch and
// exits with 2.
bool Number(const char* text, unsigned long long* out) {
  char* end = nullptr;
  *out = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  const std::string what = argv[1];
  // points stays 0 until --points sets it, which stands for the command's own default: 60 for
  // cuts, 1 for repair-cuts. An explicit --points 0 therefore gives the same run as leaving it
  // out.
  unsigned long long runs = 300, firstSeed = 1, points = 0, stride = 1;
  bool verbose = false, exact = false;
  // The command's name and the process id are part of the default folder, so runs going on at the
  // same time keep apart.
  std::string folder = (std::filesystem::temp_directory_path() /
                        ("mpman_robustness_" + what + "_" + std::to_string(getpid())))
                           .string();
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last matches none of the branches below and ends as a
    // bad argument, as does one whose number does not parse.
    const bool hasValue = i + 1 < argc;
    if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--exact") {
      exact = true;
    } else if (arg == "--runs" && hasValue && Number(argv[i + 1], &runs)) {
      ++i;
    } else if (arg == "--stride" && hasValue && Number(argv[i + 1], &stride) && stride > 0) {
      ++i;
    } else if (arg == "--first-seed" && hasValue && Number(argv[i + 1], &firstSeed)) {
      ++i;
    } else if (arg == "--points" && hasValue && Number(argv[i + 1], &points)) {
      ++i;
    } else if (arg == "--folder" && hasValue) {
      folder = argv[++i];
    } else {
      std::fprintf(stderr, "mpman_robustness: bad argument '%s'\n", arg.c_str());
      Usage();
      return 2;
    }
  }
  // The command is looked at only after the options, and options are not matched to it: "sweep
  // --runs 5" runs the sweep and leaves the 5 unused.
  bool sound = false;
  if (what == "sweep") {
    sound = mpman::robustness::RunSweep({folder, verbose, static_cast<int>(stride)}, stdout);
  } else if (what == "cuts") {
    sound = mpman::robustness::RunPowerCuts(
        {folder, static_cast<int>(points == 0 ? 60 : points), verbose}, stdout);
  } else if (what == "repair-cuts") {
    sound = mpman::robustness::RunRepairSweep(
        {folder, static_cast<int>(points == 0 ? 1 : points), exact, verbose}, stdout);
  } else if (what == "soak") {
    sound = mpman::robustness::RunSoak({folder, firstSeed, runs, verbose}, stdout);
  } else {
    Usage();
    return 2;
  }
  std::error_code ignored;
  // Only a run that held cleans up; a broken one leaves its folder in place to be looked at. This
  // also removes a folder named with --folder, with everything in it. The error_code overload
  // keeps a failed removal from throwing or changing the exit code.
  if (sound) std::filesystem::remove_all(folder, ignored);
  return sound ? 0 : 1;
}
