/*
 * Turns the figures the benchmarks recorded into rows of a Markdown table and decides whether the
 * run passes. Each group function looks its figures up by text key, compares them with a goal from
 * the mandated counts or a fixed limit, and appends the outcome to one shared list, which is
 * printed at the end. A key that finds no figure gives a "not measured" row or no row, never a
 * failure, so keys must match the recording side letter for letter. The overhead rows must come
 * before the projections, which need the overhead they hand back.
 */
#include "bench/summary.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/mandated_accesses.h"

namespace mpman::bench {
namespace {

// One table line, already formatted as text. Only met and hard steer the verdict, and a row fails
// the run only with met 0 and hard true together.
struct Row {
  std::string figure;
  std::string measured;
  std::string goal;
  int met;    // 1 met, 0 missed, -1 not measured or no goal
  bool hard;  // independent of the machine's speed: a miss fails the run
};

// Rounds to a whole number and sets a comma before every third digit from the right. Going from
// right to left keeps the positions still to come valid: 1234567 becomes 1234,567 and then
// 1,234,567. The sign is kept apart so that it does not count as a digit; -123456 gives -123,456.
std::string Grouped(double value) {
  const long long n = std::llround(value);
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), ",");
  }
  return n < 0 ? "-" + digits : digits;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Seconds as "1 min 23 s" or "4.5 s" or "52 ms".
std::string Duration(double seconds) {
  if (seconds >= 60) {
    // Rounding comes before the split into minutes, so the seconds part never reads 60: 119.7
    // becomes 120 and prints as "2 min 0 s".
    const long long whole = std::llround(seconds);
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
  }
  if (seconds >= 1) return Fixed(seconds, 1) + " s";
  // Below 10 ms two decimals are kept, since whole milliseconds would hide most of the value:
  // 0.00422 s prints as "4.22 ms", 0.052 s as "52 ms".
  return Fixed(seconds * 1000, seconds < 0.01 ? 2 : 0) + " ms";
}

bool Get(const std::string& key, double* value) {
  return GetFigure(key, value);
}

// Shared by all the row functions; the order of the calls is the order of the table.
std::vector<Row> rows;

void Add(std::string figure, std::string measured, std::string goal, int met, bool hard) {
  rows.push_back(Row{std::move(figure), std::move(measured), std::move(goal), met, hard});
}

// Puts the reason in the measured column and keeps the goal. With met -1 and hard false, a
// benchmark that was filtered out leaves a gap in the table but cannot fail the run.
void Missing(const std::string& figure, const std::string& goal, const std::string& why) {
  Add(figure, why, goal, -1, false);
}

// Needs both the measured and the mandated count under the same key. The verdict compares the
// counts themselves, not the printed ratio: 1,000,001 against 1,000,000 prints 1.000 and is still
// a miss. Equality between doubles is exact here because whole numbers up to 2^53 have no
// rounding.
void AccessRow(const std::string& figure, const std::string& key) {
  double measured = 0, mandated = 0;
  if (!Get("access." + key + ".measured", &measured) ||
      !Get("access." + key + ".mandated", &mandated)) {
    Missing(figure, "ratio 1.000", "not measured");
    return;
  }
  const double ratio = measured / mandated;
  Add(figure, Grouped(measured) + " / " + Grouped(mandated) + " = " + Fixed(ratio, 3),
      "ratio 1.000", measured == mandated ? 1 : 0, true);
}

void AccessRows() {
  double blocks = 0;
  Get("access.upload.1MB.blocks", &blocks);
  AccessRow("Accesses: TxBlock, standard geometry (16 sectors)", "TxBlock.standard");
  AccessRow("Accesses: TxBlock, large geometry (32 sectors)", "TxBlock.large");
  AccessRow("Accesses: RxBlock, standard geometry", "RxBlock.standard");
  AccessRow("Accesses: RxBlock, large geometry", "RxBlock.large");
  AccessRow("Accesses: RxSector", "RxSector");
  AccessRow("Accesses: FormatMedia (command and first pass)", "FormatMedia");
  AccessRow("Accesses: directory read, 0 entries", "RxDirectory.0");
  AccessRow("Accesses: directory read, 1 entry", "RxDirectory.1");
  AccessRow("Accesses: directory read, 64 entries", "RxDirectory.64");
  AccessRow("Accesses: upload job, 1 MB file (" + Grouped(blocks) + " blocks)", "upload.1MB");
  AccessRow("Accesses: download job of that file", "download.1MB");
  AccessRow("Accesses: delete job of that file", "delete");
  AccessRow("Accesses: initialize job (format) with that file on the player", "initialize");
}

struct FullPlayerJob {
  const char* key;
  const char* label;
};
constexpr FullPlayerJob kFullPlayerJobs[] = {
    {"contents", "contents dialog"},
    {"upload", "upload of one 100 KB file"},
    {"rename", "rename of one row"},
    {"order", "new order of one row (rows 1 and 2 trade places)"},
    {"delete_last", "delete of the last row"},
    {"delete_first", "delete of the first row"},
};
// Each number becomes the last part of a figure key and also the file count in the label, so a
// value added here shows up only if the benchmark records figures under it.
constexpr int kFullPlayerFiles[] = {0, 1, 16, 63};

// A job's wait on a port of portUs microseconds an access, against the ceiling.
void WaitRow(const std::string& figure, const std::string& key, double lessAccesses,
             double ceilingSeconds) {
  double measured = 0;
  if (!Get("access.full." + key + ".measured", &measured)) {
    Missing(figure, "< " + Duration(ceilingSeconds), "not measured");
    return;
  }
  // The port's time is fixed here at 1 us an access, so 500,000 accesses count as 0.5 s. The wait
  // is computed from a count and not timed, which is why the row can be a hard goal on any
  // machine.
  const double seconds = (measured - lessAccesses) * 1e-6;
  Add(figure, Duration(seconds) + " (" + Grouped(measured - lessAccesses) + " accesses)",
      "< " + Duration(ceilingSeconds), seconds < ceilingSeconds ? 1 : 0, true);
}

void FullPlayerRows() {
  for (const FullPlayerJob& job : kFullPlayerJobs) {
    for (int files : kFullPlayerFiles) {
      const std::string key = std::string("full.") + job.key + "." + std::to_string(files);
      double ignored = 0;
      // A job without a mandated count is left out altogether. If only the measured count is
      // absent, AccessRow still adds a "not measured" row.
      if (!Get("access." + key + ".mandated", &ignored)) continue;  // not on so few files
      AccessRow("Accesses: " + std::string(job.label) + ", " + std::to_string(files) +
                    (files == 1 ? " file" : " files"),
                key);
    }
  }
  double blocks = 0;
  Get("access.full.upload.data_blocks", &blocks);
  // The accesses that writing the file's own blocks must cost. Taking them off leaves what the
  // upload spends on everything else, so the 1.5 s ceiling does not depend on the size of the
  // file.
  const double data = blocks * static_cast<double>(mandated::TxBlock(16));
  WaitRow("63 files, 1 us port: the contents dialog opens", "contents.63", 0, 1);
  WaitRow("63 files, 1 us port: upload of one 100 KB file, beyond its data", "upload.63", data,
          1.5);
  WaitRow("63 files, 1 us port: rename of one row", "rename.63", 0, 0.7);
  WaitRow("63 files, 1 us port: new order of one row", "order.63", 0, 1);
  AccessRow("Accesses: check of a full player (one file of 3,966 blocks)", "full.check");
  AccessRow("Accesses: map of that player", "full.map");
  AccessRow("Accesses: recover of that player, the file deleted (4,094 blocks scanned)",
            "full.recover");
  WaitRow("Full player, 1 us port: check", "check", 0, 10);
  WaitRow("Full player, 1 us port: recover (the scan)", "recover", 0, 10);
}

// Also hands the time per access to the caller, with -1 standing for not measured; ProjectionRows
// tests for that negative value.
void OverheadRows(const OutsideFigures& outside, double* overheadNs) {
  double ns = 0;
  const bool haveNs = Get("overhead.ns_per_access", &ns);
  *overheadNs = haveNs ? ns : -1;
  if (haveNs) {
    Add("Library time per access, null port (best of 5)", Fixed(ns, 2) + " ns", "<= 3 ns",
        ns <= 3 ? 1 : 0, false);
    // A 1 us access lasts 1000 ns, so 2.5 ns of library time is a share of 0.25 %.
    const double share = ns / 1000 * 100;
    Add("Library share of a 1 us port access", Fixed(share, 2) + " %", "< 0.3 %",
        share < 0.3 ? 1 : 0, false);
  } else {
    Missing("Library time per access, null port", "<= 3 ns", "not measured");
  }
  if (outside.instructionsPerAccess >= 0) {
    Add("Instructions per access, null port included (callgrind)",
        Fixed(outside.instructionsPerAccess, 1), "", -1, false);
  } else {
    Missing("Instructions per access, the library's own (callgrind)", "about 10 (<= 10)",
            "not measured (no valgrind)");
  }
  // The unrounded count is judged, so 10.04 prints as 10.0 and misses.
  if (outside.libraryInstructionsPerAccess >= 0) {
    Add("Instructions per access, the library's own (callgrind)",
        Fixed(outside.libraryInstructionsPerAccess, 1), "about 10 (<= 10)",
        outside.libraryInstructionsPerAccess <= 10 ? 1 : 0, false);
  }
}

// Estimates 4 MB jobs without running them: the mandated count for 4 MB is scaled by the ratio of
// measured to mandated accesses seen with the 1 MB file, and each access costs the port time plus
// the library time.
void ProjectionRows(double overheadNs) {
  constexpr mandated::Count kFourMegabytes = 4 << 20;
  const double upload = static_cast<double>(mandated::UploadJob({}, kFourMegabytes));
  // The file's name ends in its info block's sector 1, as every name of up to 11 bytes does.
  const double download = static_cast<double>(
      mandated::DownloadJob({{mandated::UploadBlocks(kFourMegabytes, 16), 9}}, kFourMegabytes));
  // A ratio stays 1 when the 1 MB job has no figures, so the projection then assumes exactly the
  // mandated accesses.
  double uploadRatio = 1, downloadRatio = 1;
  double m = 0, d = 0;
  if (Get("access.upload.1MB.measured", &m) && Get("access.upload.1MB.mandated", &d)) {
    uploadRatio = m / d;
  }
  if (Get("access.download.1MB.measured", &m) && Get("access.download.1MB.mandated", &d)) {
    downloadRatio = m / d;
  }
  for (double portUs : {1.0, 2.0}) {
    const std::string port = Fixed(portUs, 0) + " us port";
    for (int job = 0; job < 2; ++job) {
      const double mandated = job == 0 ? upload : download;
      const double ratio = job == 0 ? uploadRatio : downloadRatio;
      const double limit = mandated * portUs * 1e-6;
      if (overheadNs < 0) {
        Missing(std::string(job == 0 ? "4 MB upload job" : "4 MB download job") + ", " + port,
                "protocol limit " + Duration(limit), "not measured");
        continue;
      }
      // With a ratio of 1 and 2 ns of overhead, a 1 us port gives 1.002 times the limit and a 2 us
      // port 1.001 times, both inside the 1.003 allowed below.
      const double projected = mandated * ratio * (portUs * 1e-6 + overheadNs * 1e-9);
      Add(std::string(job == 0 ? "4 MB upload job" : "4 MB download job") + ", " + port +
              " (projected)",
          Duration(projected) + " (" + Grouped(mandated * ratio) + " accesses)",
          "within 0.3 % of the protocol limit " + Duration(limit),
          projected <= limit * 1.003 ? 1 : 0, false);
    }
  }
}

void SimulatorRows() {
  struct Path {
    const char* key;
    const char* figure;
  };
  for (Path path : {Path{"bare_write", "Simulator, block write path (bare host)"},
                    Path{"bare_read", "Simulator, block read path (bare host)"},
                    Path{"write", "Simulator + link, block write path (TxBlockRaw)"},
                    Path{"read", "Simulator + link, block read path (RxBlockRaw)"}}) {
    double seconds = 0;
    if (!Get(std::string("sim.") + path.key + ".s_per_access", &seconds)) {
      Missing(path.figure, ">= 300 M accesses/s", "not measured");
      continue;
    }
    // The figure is kept as seconds per access, so it is inverted here: 2.5e-9 s gives 400 M
    // accesses/s.
    const double rate = 1 / seconds / 1e6;
    Add(std::string(path.figure) + " (best of 5)", Fixed(rate, 0) + " M accesses/s",
        ">= 300 M accesses/s", rate >= 300 ? 1 : 0, false);
  }
  double seconds = 0, bytes = 0;
  Get("sim.fill.bytes", &bytes);
  const std::string figure = "Fill a 32 MB player with one " + Fixed(bytes / 1048576, 1) +
                             " MB file and read it back (best of 3)";
  // The time is recorded only for a fill that succeeded, while the size is recorded either way; a
  // failed fill therefore shows as "not measured" with its size still in the label.
  if (Get("sim.fill.seconds", &seconds)) {
    Add(figure, Fixed(seconds, 2) + " s", "< 2 s", seconds < 2 ? 1 : 0, false);
  } else {
    Missing(figure, "< 2 s", "not measured");
  }
}

// Compares a small and a large file for equality, with no limit on the amount itself: the goal is
// that memory use does not grow with the file. Stack depth can be held to this because the probe
// aligns its stack so that the thread's own data takes the same room on every run.
void MemoryRows() {
  struct Kind {
    const char* key;
    const char* label;
  };
  for (const char* job : {"upload", "download"}) {
    for (Kind kind : {Kind{"allocations", "heap allocations"}, Kind{"heap_peak", "peak heap bytes"},
                      Kind{"stack", "stack bytes used"}}) {
      const std::string base = std::string("mem.") + job + ".";
      const std::string label =
          std::string("Memory: ") + job + " job, " + kind.label + ", 1 MB / 30 MB file";
      double small = 0, large = 0;
      if (!Get(base + "1MB." + kind.key, &small) || !Get(base + "30MB." + kind.key, &large)) {
        Missing(label, "the same for both", "not measured");
        continue;
      }
      Add(label, Grouped(small) + " / " + Grouped(large), "the same for both",
          large == small ? 1 : 0, true);
    }
  }
}

void ResponsivenessRows() {
  const double kPortSeconds = 1e-6;
  // Adds port time and clock pauses: 4,000 accesses and 16 ms make 0.004 + 0.016 s, shown as "20
  // ms".
  auto at1us = [&](double accesses, double ms) { return accesses * kPortSeconds + ms / 1000; };
  double a = 0, ms = 0;
  if (Get("pump.upload.between", &a) && Get("pump.upload.between_ms", &ms)) {
    const double goal = static_cast<double>(mandated::TxBlock(16));
    // Fewer accesses than one verified block miss the goal just as more do. The milliseconds only
    // enter the printed duration, not the verdict.
    Add("Longest span between two pumps, upload",
        Grouped(a) + " accesses = " + Duration(at1us(a, ms)) + " on a 1 us port",
        "one verified block, " + Grouped(goal) + " accesses", a == goal ? 1 : 0, true);
  } else {
    Missing("Longest span between two pumps, upload", "one verified block", "not measured");
  }
  // Reads the stretch after the last pump, because that is where the block that exhausts its
  // attempts and ends the job lies.
  if (Get("pump.worst_block.after", &a) && Get("pump.worst_block.after_ms", &ms)) {
    const double goal = static_cast<double>(mandated::WorstTxBlock(16));
    const double pauses = static_cast<double>(mandated::WorstTxBlockPauseMs());
    // The access count must match exactly, but the pauses may differ from the derived total by 2
    // ms for each of the eight, 16 ms in all, either way.
    Add("One block at its worst (8 attempts, each handshake at poll 32768, 8 pauses)",
        Grouped(a) + " accesses + " + Grouped(ms) + " ms = " + Duration(at1us(a, ms)) +
            " on a 1 us port",
        Grouped(goal) + " accesses + " + Grouped(pauses) + " ms",
        a == goal && std::fabs(ms - pauses) <= 8 * 2 ? 1 : 0, true);
  } else {
    Missing("One block at its worst", "derived worst case", "not measured");
  }
  if (Get("pump.format.between", &a)) {
    Add("Longest span between two pumps, format wait",
        Grouped(a) + (a == 1 ? " access" : " accesses"), "1 status read a pass", a == 1 ? 1 : 0,
        true);
  } else {
    Missing("Longest span between two pumps, format wait", "1 status read a pass", "not measured");
  }
  // Stretches with the window open but no pump; the protocol and the modes place them so.
  if (Get("pump.upload.before", &a)) {
    // An empty goal and met -1 make this row information only; its last column stays blank.
    Add("  window open, before the first block (probe, directory read)",
        Grouped(a) + " accesses = " + Duration(at1us(a, 0)) + " on a 1 us port", "", -1, false);
  }
  if (Get("pump.upload.after", &a)) {
    Add("  window open, last block and directory write (1 entry)",
        Grouped(a) + " accesses = " + Duration(at1us(a, 0)) + " on a 1 us port", "", -1, false);
  }
  if (Get("pump.format.after", &a)) {
    Add("  window open, format's last pass and directory read",
        Grouped(a) + " accesses = " + Duration(at1us(a, 0)) + " on a 1 us port", "", -1, false);
  }
}

void PluginRow(const OutsideFigures& outside) {
  const std::string figure =
      "Plug-in: upload job of a 1 MB file through mpman.dll and inpout32.dll (Wine)";
  const std::string goal = "the core's count";
  double core = 0;
  // The core's figure is for a file of exactly 1,048,576 bytes, so an upload of another size is
  // treated as not measured. Get stands last, so core is filled in whenever the comparison below
  // is reached.
  if (outside.dllUploadAccesses < 0 || outside.dllUploadBytes != 1 << 20 ||
      !Get("access.upload.1MB.measured", &core)) {
    Missing(figure, goal, "not measured");
    return;
  }
  // The goal is the core's measured count, not the mandated one: this row tells whether the two
  // paths agree, and the upload job's own row tells whether the count is right.
  Add(figure, Grouped(outside.dllUploadAccesses) + " / " + Grouped(core),
      goal + " (" + Grouped(core) + ")", outside.dllUploadAccesses == core ? 1 : 0, true);
}

}  // namespace

bool PrintSummary(const OutsideFigures& outside) {
  // The list outlives the call, so without this a second summary would repeat the first one's
  // rows.
  rows.clear();
  double overheadNs = -1;
  AccessRows();
  FullPlayerRows();
  OverheadRows(outside, &overheadNs);
  ProjectionRows(overheadNs);
  SimulatorRows();
  MemoryRows();
  ResponsivenessRows();
  PluginRow(outside);

  bool hardMet = true;
  std::printf("\n| figure | measured | goal | met |\n|---|---|---|---|\n");
  for (const Row& row : rows) {
    const char* met = row.met == 1 ? "yes" : row.met == 0 ? "**no**" : "";
    std::printf("| %s | %s | %s | %s |\n", row.figure.c_str(), row.measured.c_str(),
                row.goal.c_str(), met);
    // A missed speed goal prints "**no**" but leaves the result true, as does a hard goal that was
    // not measured.
    if (row.hard && row.met == 0) hardMet = false;
  }
  return hardMet;
}

}  // namespace mpman::bench
