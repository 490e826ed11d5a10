#include "cli/check_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/check_repair.h"
#include "cli/console_job.h"
#include "cli/contents_output.h"
#include "cli/freed_files.h"
#include "cli/phase_report.h"
#include "cli/read_only_player.h"
#include "cli/status_words.h"
#include "device/directory_check.h"
#include "device/errors.h"

namespace mpman::cli {
namespace {

// A row number as ls shows it, or null.
std::string Row(std::int32_t position) {
  return position >= 0 ? std::to_string(position + 1) : "null";
}

std::string ReportJson(const player::CheckReport& report, const DeviceDirectory& device) {
  std::string json = fmt::format("{{\"sound\": {}, \"files\": {}, \"findings\": [",
                                 report.total == 0 ? "true" : "false", device.entryCount);
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i].finding;
    const std::string name = f.entry >= 0 ? JsonTextMembers("name", device.entries[f.entry].name)
                                          : std::string("\"name\": null");
    json += fmt::format(
        "{}\n  {{\"kind\": \"{}\", \"row\": {}, {}, \"other_row\": {}, \"block\": {}, "
        "\"last_block\": {}, \"blocks\": {}, \"text\": {}}}",
        i == 0 ? "" : ",", FindingKindName(f.kind), Row(f.entry), name, Row(f.other),
        f.block >= 0 ? std::to_string(f.block) : "null",
        f.lastBlock >= 0 ? std::to_string(f.lastBlock) : "null", f.count,
        JsonString(report.findings[i].text));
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

// What to do about findings that --repair leaves alone.
std::string Advice(const player::CheckReport& report) {
  // A name is mended by its row alone; the player need not be erased for it.
  std::string names;
  int named = 0;
  // The rows a finding names otherwise: deleting them frees only blocks no other row holds.
  std::set<std::int32_t> damaged;
  for (const player::CheckFinding& finding : report.findings) {
    const Finding& f = finding.finding;
    if (f.kind != kFindingBadName) {
      if (f.entry >= 0) damaged.insert(f.entry + 1);
      if (f.other >= 0) damaged.insert(f.other + 1);
      continue;
    }
    names += (named++ == 0 ? "" : ", ") + std::to_string(f.entry + 1);
  }
  const bool onlyNames = named == report.total;
  const std::string rename =
      named == 0 ? std::string()
                 : fmt::format("rename or delete row{} {} (mpman mv ROW NAME, mpman rm ROW)",
                               named == 1 ? "" : "s", names);
  if (onlyNames) return rename + "; nothing else is wrong";
  std::string rows;
  for (std::int32_t row : damaged) {
    if (!rows.empty()) rows += ",";
    rows += std::to_string(row);
  }
  const std::string then =
      damaged.empty()
          ? std::string("then init starts afresh")
          : fmt::format("then delete the damaged row{} {} (mpman rm ROW) and check again",
                        damaged.size() == 1 ? "" : "s", rows);
  return "copy what you need first (get, or recover --all for what get refuses), " + then +
         (rename.empty() ? "" : "; " + rename);
}

}  // namespace

int RunCheck(Session& session) {
  const CliOptions& options = session.options();
  RepairPlan plan;
  // The whole files the freed blocks hold, named; freed only under --free-unlisted.
  std::string wholeFiles;
  auto planned = std::make_unique<DeviceDirectory>();
  {
    ReadOnlyPlayer player(session);
    if (!player.Open()) return kExitCheckUnread;
    const DeviceDirectory& device = player.player().StoredDirectory();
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
      return kExitCheckUnread;
    }
    if (!checked) {
      // A directory too damaged to read is no init's case: recover reads the blocks without
      // it. A link that failed (in the directory or in a file's block) fails recover too: the
      // cable comes first.
      if (checked.code == err::kCorrupt) {
        session.Tell(
            "cannot read the player's directory: it is too damaged to read; mpman recover --all "
            "finds the files without it");
      } else {
        session.Tell("cannot read the player: " + ReadFailureWords(checked));
      }
      return kExitCheckUnread;
    }

    std::string out;
    if (options.json) {
      out = ReportJson(report, device);
    } else {
      for (const player::CheckFinding& finding : report.findings) {
        out += EscapeControls(finding.text) + "\n";
      }
      const auto listed = static_cast<std::int32_t>(report.findings.size());
      if (report.total > listed) out += fmt::format("... and {} more\n", report.total - listed);
    }
    if (!Print(session, out)) return kExitFailed;
    if (report.total == 0) {
      session.Summary("the directory is sound (" + Files(device.entryCount) + ")");
      return kExitOk;
    }
    const std::string unsound =
        fmt::format("the directory is not sound: {} inconsistenc{} ({})", report.total,
                    report.total == 1 ? "y" : "ies", Files(device.entryCount));
    // The findings are those of the directory as read; the lists for the plan are read again.
    *planned = device;
    std::vector<bool> freed;
    if (const player::Status planning = player.player().PlanRepair(report, &plan, &freed);
        !planning) {
      session.Tell(unsound + "; reading it again for --repair failed (" +
                   ReadFailureWords(planning) + ")");
      return kExitCheckUnread;
    }
    if (!options.repair) {
      session.Tell(unsound + "; " +
                   (plan.outcome == kRepairPlanned
                        ? "mpman check --repair finishes the directory write that was cut "
                          "short (--dry-run shows what it does)"
                        : Advice(report)));
      return kExitFailed;
    }
    if (plan.outcome != kRepairPlanned) {
      session.Tell(unsound + "; --repair mends only what a directory write cut short leaves, and " +
                   plan.reason + ": " + Advice(report));
      return kExitFailed;
    }
    if (plan.freed > 0) {
      std::vector<FoundFile> whole;
      const int scanned = WholeFilesIn(session, player, freed, &whole);
      if (scanned != kExitOk) return scanned;
      wholeFiles = FileNames(whole);
      if (!whole.empty() && !options.freeUnlisted) {
        const bool one = whole.size() == 1;
        session.Tell(fmt::format(
            "{}; --repair would free blocks that no row lists and that hold {}, {}: a delete "
            "cut short leaves them so, but an order cut short (or a damaged block 0) does too, "
            "and then the file is still wanted. Nothing was changed: copy {} first with mpman "
            "recover -o DIR (it lists {} "
            "among the deleted files), then mpman check --repair --free-unlisted finishes the "
            "repair (put {} back if {} on the player)",
            unsound, one ? "a whole file" : "whole files", wholeFiles, one ? "it" : "them",
            one ? "it" : "them", one ? "it" : "them", one ? "it belongs" : "they belong"));
        return kExitFailed;
      }
    }
    if (options.dryRun) {
      if (!PrintSteps(session, RepairLines(plan, *planned, false, wholeFiles))) {
        return kExitFailed;
      }
      session.Tell(unsound + "; --dry-run: nothing was written (mpman check --repair does it)");
      return kExitFailed;
    }
  }

  const int status = CarryOutRepair(session, plan, *planned);
  if (status != kExitOk) return status;
  if (!PrintSteps(session, RepairLines(plan, *planned, true, wholeFiles))) return kExitFailed;

  ReadOnlyPlayer again(session);
  if (!again.Open()) return kExitCheckUnread;
  // The directory alone: the repair changes no data block, and every row it keeps had its
  // blocks' records read by the check before (a plan is refused beside a foreign record).
  player::CheckReport after;
  if (!again.player().Check(&after) || after.total != 0) {
    session.Tell("the directory was written but is still not sound; run mpman check");
    return kExitFailed;
  }
  session.Summary("repaired: the directory is sound (" + Files(again.player().StoredDirectory().entryCount) + ")");
  return kExitOk;
}

}  // namespace mpman::cli
