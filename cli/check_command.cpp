#include "cli/check_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "cli/contents_output.h"
#include "cli/read_only_player.h"
#include "device/directory_check.h"

namespace mpman::cli {
namespace {

// A row number as ls shows it, or null.
std::string Row(std::int32_t position) {
  return position >= 0 ? std::to_string(position + 1) : "null";
}

std::string ReportJson(const player::CheckReport& report, const MPManDevice& device) {
  std::string json = fmt::format("{{\"sound\": {}, \"files\": {}, \"findings\": [",
                                 report.total == 0 ? "true" : "false", device.entryCount);
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i].finding;
    const std::string name =
        f.entry >= 0 ? JsonString(device.entries[f.entry].name) : std::string("null");
    json += fmt::format(
        "{}\n  {{\"kind\": \"{}\", \"row\": {}, \"name\": {}, \"other_row\": {}, \"block\": {}, "
        "\"last_block\": {}, \"blocks\": {}, \"text\": {}}}",
        i == 0 ? "" : ",", FindingKindName(f.kind), Row(f.entry), name, Row(f.other),
        f.block >= 0 ? std::to_string(f.block) : "null",
        f.lastBlock >= 0 ? std::to_string(f.lastBlock) : "null", f.count,
        JsonString(report.findings[i].text));
  }
  json += fmt::format("{}], \"total\": {}}}\n", report.findings.empty() ? "" : "\n", report.total);
  return json;
}

}  // namespace

int RunCheck(Session& session) {
  ReadOnlyPlayer player(session);
  if (!player.Open()) return kExitCheckUnread;
  const MPManDevice& device = player.device();
  player::CheckReport report;
  const player::Result checked = player.player().Check(&report);
  if (!checked) {
    const std::string problem = checked.code != 0 ? checked.message : "a sector could not be read";
    session.Tell("cannot read the player's directory (" + problem +
                 "); mpman recover --all finds the files without it");
    return kExitCheckUnread;
  }

  std::string out;
  if (session.options().json) {
    out = ReportJson(report, device);
  } else {
    for (const player::CheckFinding& finding : report.findings) {
      out += EscapeControls(finding.text) + "\n";
    }
    const auto listed = static_cast<std::int32_t>(report.findings.size());
    if (report.total > listed) out += fmt::format("... and {} more\n", report.total - listed);
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
  if (std::fflush(stdout) != 0 || !written) {
    session.Tell(std::string("cannot write the report: ") + std::strerror(errno));
    return kExitFailed;
  }
  const std::string files =
      fmt::format("{} file{}", device.entryCount, device.entryCount == 1 ? "" : "s");
  if (report.total == 0) {
    session.Summary("the directory is sound (" + files + ")");
    return kExitOk;
  }
  // A name is mended by its row alone; the player need not be erased for it.
  std::string names;
  int named = 0;
  for (const player::CheckFinding& finding : report.findings) {
    const Finding& f = finding.finding;
    if (f.kind != kFindingBadName) continue;
    names += (named++ == 0 ? "" : ", ") + std::to_string(f.entry + 1);
  }
  const bool onlyNames = named == report.total;
  const std::string rename = named == 0 ? std::string()
                                        : fmt::format(
                                              "rename or delete row{} {} (mpman mv ROW "
                                              "NAME, mpman rm ROW)",
                                              named == 1 ? "" : "s", names);
  session.Tell(fmt::format("the directory is not sound: {} inconsistenc{} ({}); {}", report.total,
                           report.total == 1 ? "y" : "ies", files,
                           onlyNames ? rename + "; nothing else is wrong"
                                     : "copy what you need first (get, or recover for what get "
                                       "refuses), then init starts afresh" +
                                           (rename.empty() ? "" : "; " + rename)));
  return kExitFailed;
}

}  // namespace mpman::cli
