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

std::string FindingText(const Finding& finding, const MPManDevice& device) {
  char text[256];
  return DescribeFinding(finding, device, text, sizeof text);
}

// A row number as ls shows it, or null.
std::string Row(std::int32_t position) {
  return position >= 0 ? std::to_string(position + 1) : "null";
}

std::string ReportJson(const DirectoryReport& report, const MPManDevice& device) {
  std::string json = fmt::format("{{\"sound\": {}, \"files\": {}, \"findings\": [",
                                 report.total == 0 ? "true" : "false", device.entryCount);
  for (int i = 0; i < report.count; ++i) {
    const Finding& f = report.findings[i];
    const std::string name =
        f.entry >= 0 ? JsonString(device.entries[f.entry].name) : std::string("null");
    json += fmt::format(
        "{}\n  {{\"kind\": \"{}\", \"row\": {}, \"name\": {}, \"other_row\": {}, \"block\": {}, "
        "\"last_block\": {}, \"blocks\": {}, \"text\": {}}}",
        i == 0 ? "" : ",", FindingKindName(f.kind), Row(f.entry), name, Row(f.other),
        f.block >= 0 ? std::to_string(f.block) : "null",
        f.lastBlock >= 0 ? std::to_string(f.lastBlock) : "null", f.count,
        JsonString(FindingText(f, device)));
  }
  json += fmt::format("{}], \"total\": {}}}\n", report.count > 0 ? "\n" : "", report.total);
  return json;
}

}  // namespace

int RunCheck(Session& session) {
  ReadOnlyPlayer player(session);
  if (!player.Open()) return kExitCheckUnread;
  MPManDevice& device = player.device();
  auto report = std::make_unique<DirectoryReport>();
  if (!CheckDirectory(device, report.get())) {
    const std::string problem =
        device.GetErrorCode() != 0 ? device.GetErrorText() : "a sector could not be read";
    session.Tell("cannot read the player's directory (" + problem +
                 "); mpman recover --all finds the files without it");
    return kExitCheckUnread;
  }

  std::string out;
  if (session.options().json) {
    out = ReportJson(*report, device);
  } else {
    for (int i = 0; i < report->count; ++i) {
      out += EscapeControls(FindingText(report->findings[i], device)) + "\n";
    }
    if (report->total > report->count) {
      out += fmt::format("... and {} more\n", report->total - report->count);
    }
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
  if (std::fflush(stdout) != 0 || !written) {
    session.Tell(std::string("cannot write the report: ") + std::strerror(errno));
    return kExitFailed;
  }
  const std::string files =
      fmt::format("{} file{}", device.entryCount, device.entryCount == 1 ? "" : "s");
  if (report->total == 0) {
    session.Summary("the directory is sound (" + files + ")");
    return kExitOk;
  }
  // A name is mended by its row alone; the player need not be erased for it.
  std::string names;
  int named = 0;
  for (int i = 0; i < report->count; ++i) {
    const Finding& f = report->findings[i];
    if (f.kind != kFindingBadName) continue;
    names += (named++ == 0 ? "" : ", ") + std::to_string(f.entry + 1);
  }
  const bool onlyNames = named == report->total;
  const std::string rename = named == 0 ? std::string()
                                        : fmt::format(
                                              "rename or delete row{} {} (mpman mv ROW "
                                              "NAME, mpman rm ROW)",
                                              named == 1 ? "" : "s", names);
  session.Tell(fmt::format("the directory is not sound: {} inconsistenc{} ({}); {}", report->total,
                           report->total == 1 ? "y" : "ies", files,
                           onlyNames ? rename + "; nothing else is wrong"
                                     : "copy what you need first (get, or recover for what get "
                                       "refuses), then init starts afresh" +
                                           (rename.empty() ? "" : "; " + rename)));
  return kExitFailed;
}

}  // namespace mpman::cli
