#include "cli/upload_guard.h"

#include <fmt/format.h>

#include "device/directory_check.h"

namespace mpman::cli {

std::string UploadRefusal(const player::CheckReport& report) {
  if (report.sound()) return {};
  // Used blocks no file holds are what the write would free, and files are stored from the
  // top down: the highest run of them is the first to be overwritten.
  const player::CheckFinding* named = nullptr;
  for (const player::CheckFinding& finding : report.findings) {
    if (finding.finding.kind == kFindingUnownedBlock) named = &finding;
  }
  if (named == nullptr && !report.findings.empty()) named = &report.findings.front();
  std::string what = named != nullptr ? named->text : "an inconsistency";
  const std::int32_t others = report.total - 1;
  if (others > 0) {
    what += fmt::format("; {} more inconsistenc{}", others, others == 1 ? "y" : "ies");
  }
  const bool unowned = named != nullptr && named->finding.kind == kFindingUnownedBlock;
  return fmt::format(
      "the directory is not sound ({}): storing now could overwrite {}; nothing was stored; "
      "copy what you need first with mpman recover --all, then mend the directory with mpman "
      "check --repair (or mpman rm ROW of the damaged row); mpman check tells more",
      what,
      unowned ? "a file that can still be recovered from those blocks"
              : "the blocks of a file, as the map it writes is made from lists that are wrong");
}

}  // namespace mpman::cli
