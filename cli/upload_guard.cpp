/*
 * Turns a directory check's report into the words shown around storing files: a refusal, and a
 * note that the directory is still unsound. Both functions only build text and return an empty
 * string for a sound report, so a caller can test for emptiness. Both treat used blocks that no
 * file holds apart from other findings, because those may still carry recoverable data.
 */
#include "cli/upload_guard.h"

#include <algorithm>

#include <fmt/format.h>

#include "device/directory_check.h"

namespace mpman::cli {

std::string UploadRefusal(const player::CheckReport& report) {
  if (report.sound()) return {};
  // Used blocks no file holds are what the write would free, and files are stored from the
  // top down: the highest run of them is the first to be overwritten.
  const player::CheckFinding* named = nullptr;
  for (const player::CheckFinding& finding : report.findings) {
    // There is no break, so the last match wins; it is the highest run only while the findings are
    // listed in ascending block order.
    if (finding.finding.kind == kFindingUnownedBlock) named = &finding;
  }
  // Without unowned blocks the first finding stands for the rest; with no findings listed at all,
  // a general phrase does.
  if (named == nullptr && !report.findings.empty()) named = &report.findings.front();
  std::string what = named != nullptr ? named->text : "an inconsistency";
  // The named finding is taken off the total: a total of 3 reads as "2 more inconsistencies", a
  // total of 1 adds nothing.
  const std::int32_t others = report.total - 1;
  if (others > 0) {
    what += fmt::format("; {} more inconsistenc{}", others, others == 1 ? "y" : "ies");
  }
  const bool unowned = named != nullptr && named->finding.kind == kFindingUnownedBlock;
  return fmt::format(
      "the directory is not sound ({}): storing now could overwrite {}; nothing was stored; "
      "mend the directory first with mpman check --repair, which lists every file whose blocks "
      "are whole again; mpman check tells more",
      what,
      unowned ? "a file that can still be recovered from those blocks"
              : "the blocks of a file, as the map it writes is made from lists that are wrong");
}

std::string StillUnsoundNote(const player::CheckReport& after) {
  if (after.sound()) return {};
  std::int32_t blocks = 0;
  std::int32_t first = -1;
  std::int32_t last = -1;
  for (const player::CheckFinding& finding : after.findings) {
    const Finding& f = finding.finding;
    if (f.kind != kFindingUnownedBlock) continue;
    blocks += f.count;
    // -1 marks that no run has been seen yet. The range spans all runs while the count adds them
    // up: runs 10 to 12 and 20 to 21 give 5 blocks, "10 to 21".
    if (first < 0 || f.block < first) first = f.block;
    last = std::max(last, f.lastBlock);
  }
  const std::string kept =
      blocks == 0
          ? std::string()
          : fmt::format(
                "; {} marked used that no file lists ({}) stayed used, as {} hold a file whose "
                "row was lost or torn",
                blocks == 1 ? std::string("1 block") : fmt::format("{} blocks", blocks),
                first == last ? fmt::format("block {}", first)
                              : fmt::format("{} to {}", first, last),
                blocks == 1 ? "it may" : "they may");
  return fmt::format(
      "note: the directory is still not sound ({} inconsistenc{}){}: mpman check --repair mends "
      "it, listing every file whose blocks are whole again",
      after.total, after.total == 1 ? "y" : "ies", kept);
}

}  // namespace mpman::cli
