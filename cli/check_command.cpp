#include "cli/check_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/check_repair.h"
#include "cli/console_job.h"
#include "cli/phase_report.h"
#include "cli/read_only_player.h"
#include "host/contents_output.h"
#include "host/status_words.h"
#include "player/check_findings.h"
#include "player/stored_directory.h"

namespace mpman::cli {
namespace {

// A row number as ls shows it, or null.
std::string Row(std::int32_t position) {
  return position >= 0 ? std::to_string(position + 1) : "null";
}

std::string ReportJson(const player::CheckReport& report, const player::DirectoryTable& device) {
  std::string json = fmt::format("{{\"sound\": {}, \"files\": {}, \"findings\": [",
                                 report.total == 0 ? "true" : "false", device.entryCount);
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const player::Finding& f = report.findings[i].finding;
    const std::string name = f.entry >= 0
                                 ? host::JsonTextMembers("name", device.entries[f.entry].name)
                                 : std::string("\"name\": null");
    json += fmt::format(
        "{}\n  {{\"kind\": \"{}\", \"row\": {}, {}, \"other_row\": {}, \"block\": {}, "
        "\"last_block\": {}, \"blocks\": {}, \"text\": {}}}",
        i == 0 ? "" : ",", player::FindingKindName(f.kind), Row(f.entry), name, Row(f.other),
        f.block >= 0 ? std::to_string(f.block) : "null",
        f.lastBlock >= 0 ? std::to_string(f.lastBlock) : "null", f.count,
        host::JsonString(report.findings[i].text));
  }
  json += fmt::format("{}], \"total\": {}}}\n", report.findings.empty() ? "" : "\n", report.total);
  return json;
}

// Writes text to stdout; false with the failure told.
bool Print(Session& session, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0 || !written) {
    session.Tell(std::string("cannot write the report: ") + std::strerror(errno));
    return false;
  }
  return true;
}

// The repair's steps: on stdout after the findings, or on stderr when stdout holds JSON.
bool PrintSteps(Session& session, const std::vector<std::string>& steps) {
  std::string lines;
  for (const std::string& step : steps) {
    if (session.options().json) {
      session.Tell(step);
    } else {
      lines += step + "\n";
    }
  }
  return Print(session, lines);
}

std::string Files(std::int32_t count) {
  return fmt::format("{} file{}", count, count == 1 ? "" : "s");
}

// What to do about the findings: --repair mends all but a stored name that no file may bear,
// which is the row's own to mend; no row is named for deletion.
std::string Advice(const player::CheckReport& report) {
  std::string names;
  int named = 0;
  for (const player::CheckFinding& finding : report.findings) {
    const player::Finding& f = finding.finding;
    if (f.kind == player::kFindingBadName)
      names += (named++ == 0 ? "" : ", ") + std::to_string(f.entry + 1);
  }
  const std::string rename =
      named == 0 ? std::string()
                 : fmt::format("rename or delete row{} {} (mpman mv ROW NAME, mpman rm ROW)",
                               named == 1 ? "" : "s", names);
  if (named == report.total) return rename + "; nothing else is wrong";
  return "mpman check --repair mends it: every file whose blocks are whole is listed again, what "
         "is torn goes (--dry-run shows what it does)" +
         (rename.empty() ? "" : "; " + rename);
}

}  // namespace

int RunCheck(Session& session) {
  const CliOptions& options = session.options();
  const bool freePartial = options.freeUnlisted;
  player::RepairJob repair;
  {
    ReadOnlyPlayer player(session);
    if (!player.Open()) return host::kExitCheckUnread;
    const player::DirectoryTable& device = player.player().StoredDirectory();
    player::CheckReport report;
    player::Result checked;
    {
      // The directory, then one sector of every block a download would read: on a full
      // player that takes a while, and is shown and cancelled as recover's scan is.
      ConsoleJob progress(session);
      checked =
          RunPhase(session, progress, "checking the directory and the files' blocks",
                   [&](const player::Job& job) { return player.player().Check(&report, job); });
    }
    if (checked.cancelled()) {
      session.Tell(
          "check cancelled before it had read every file's blocks: whether the directory is "
          "sound is not known; nothing was written");
      return host::kExitCheckUnread;
    }
    if (!checked) {
      // A directory too damaged to read is no init's case: recover reads the blocks without
      // it. A link that failed (in the directory or in a file's block) fails recover too: the
      // cable comes first.
      if (checked.kind == player::StatusKind::kDirectoryCorrupt) {
        session.Tell(
            "cannot read the player's directory: it is too damaged to read; mpman recover --all "
            "finds the files without it");
      } else {
        session.Tell("cannot read the player: " + host::ReadFailureWords(checked));
      }
      return host::kExitCheckUnread;
    }

    std::string out;
    if (options.json) {
      out = ReportJson(report, device);
    } else {
      for (const player::CheckFinding& finding : report.findings) {
        out += host::EscapeControls(finding.text) + "\n";
      }
      const auto listed = static_cast<std::int32_t>(report.findings.size());
      if (report.total > listed) out += fmt::format("... and {} more\n", report.total - listed);
    }
    if (!Print(session, out)) return host::kExitFailed;
    if (report.total == 0) {
      session.Summary("the directory is sound (" + Files(device.entryCount) + ")");
      return host::kExitOk;
    }
    const std::string unsound =
        fmt::format("the directory is not sound: {} inconsistenc{} ({})", report.total,
                    report.total == 1 ? "y" : "ies", Files(device.entryCount));
    if (!options.repair) {
      session.Tell(unsound + "; " + Advice(report));
      return host::kExitFailed;
    }
    // The plan reads every block's own record, as recover --all does.
    player::Result planned;
    {
      ConsoleJob progress(session);
      planned = RunPhase(
          session, progress, "reading every block for the repair",
          [&](const player::Job& job) { return player.player().PlanRepair(&repair, job); });
    }
    if (planned.cancelled()) {
      session.Tell("check --repair cancelled while it read the blocks: nothing was written");
      return host::kExitCheckUnread;
    }
    if (!planned) {
      session.Tell(unsound + "; reading the blocks for --repair failed (" +
                   host::ReasonOf(planned) + "); nothing was written");
      return host::kExitCheckUnread;
    }
    const std::string left = RepairLeft(repair, freePartial);
    if (!repair.plan.ChangesAnything(*repair.read, freePartial)) {
      session.Tell(unsound + "; --repair finds nothing it can mend" +
                   (left.empty() ? std::string() : ": " + left));
      return host::kExitFailed;
    }
    if (options.dryRun) {
      if (!PrintSteps(session, RepairLines(repair, freePartial, false))) return host::kExitFailed;
      session.Tell(unsound + "; --dry-run: nothing was written (mpman check --repair does it)" +
                   (left.empty() ? std::string() : "; afterwards " + left));
      return host::kExitFailed;
    }
  }

  const int status = CarryOutRepair(session, repair, freePartial);
  if (status != host::kExitOk) return status;
  if (!PrintSteps(session, RepairLines(repair, freePartial, true))) return host::kExitFailed;

  ReadOnlyPlayer again(session);
  if (!again.Open()) return host::kExitCheckUnread;
  // The directory alone: the repair changes no data block, and every row it lists is a chain
  // whose records it read.
  player::CheckReport after;
  if (!again.player().Check(&after)) {
    session.Tell("the directory was written but could not be read back; run mpman check");
    return host::kExitFailed;
  }
  if (after.total != 0) {
    const std::string left = RepairLeft(repair, freePartial);
    session.Tell("the directory was written but is not sound yet" +
                 (left.empty() ? std::string("; run mpman check") : ": " + left));
    return host::kExitFailed;
  }
  session.Summary("repaired: the directory is sound (" +
                  Files(again.player().StoredDirectory().entryCount) + ")");
  return host::kExitOk;
}

}  // namespace mpman::cli
