/*
 * Renames one stored entry by handing ChangeStoredDirectory callbacks that check the request, make
 * the change and word the outcome. The check turns the user's words into a single row, tests the
 * new name against that entry's type and warns when another row bears it. It leaves row and
 * oldName in locals that the other callbacks read by reference, so it must have passed before they
 * run.
 */
#include "cli/rename_command.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/directory_change.h"
#include "cli/row_list.h"
#include "cli/safe_download.h"
#include "host/byte_figures.h"
#include "host/contents_output.h"
#include "host/name_rule.h"
#include "player/stored_names.h"

namespace mpman::cli {

std::string NameProblem(const std::string& name, bool mp3) {
  // The one rule of every host; a longer name would come back cut.
  const std::string problem = host::NameRuleProblem(name);
  if (!problem.empty()) return "the new name " + problem;
  // A rename keeps the entry's type: with mp3 true, "b.txt" gives false here and is refused, and
  // with mp3 false, "b.mp3" is.
  if (player::StoredAsMp3(name) != mp3) {
    return mp3 ? "the file is stored as an MP3 file; its new name must end in .mp3 as well"
               : "the file is not stored as an MP3 file; its new name cannot end in .mp3";
  }
  return {};
}

int RunRename(Session& session) {
  int row = 0;
  const std::string& name = session.options().newName;
  std::string oldName;
  auto check = [&](const player::DirectoryView& directory, std::string* problem) {
    std::vector<std::string> names;
    for (const player::Entry& entry : directory.entries) names.push_back(entry.name);
    std::vector<int> positions;
    // With allMatches false, a plain name that several rows bear fails in here; a pattern or a row
    // list can still give several positions, hence the count below.
    if (!ResolveRows(session.options().rowWords, names, false, &positions, problem)) return false;
    if (positions.size() != 1) {
      *problem =
          fmt::format("{} names {} rows; mv renames one row at a time",
                      host::EscapeControls(session.options().rowWords.front()), positions.size());
      return false;
    }
    row = positions.front() + 1;
    const player::Entry& entry = directory.entries[static_cast<std::size_t>(row - 1)];
    // The name it has: nothing to write.
    if (entry.name == name) {
      *problem = fmt::format("row {} is named {} already", row, host::EscapeControls(name));
      // True with problem set, unlike the refusals, which return false; oldName is still empty on
      // this path.
      return true;
    }
    *problem = NameProblem(name, entry.mp3);
    if (!problem->empty()) return false;
    oldName = entry.name;
    // Two files of one name are allowed, and common; the user should know before, not after.
    std::vector<std::string> renamed = names;
    renamed[static_cast<std::size_t>(row - 1)] = name;
    // Worked out over the whole directory as it will be: with a.txt and b.txt, renaming row 1 to
    // b.txt gives b.txt and b-2.txt, so the warning says that row 2 is copied as b-2.txt.
    const std::vector<std::string> targets = DownloadNames(renamed);
    for (std::size_t other = 0; other < renamed.size(); ++other) {
      if (static_cast<int>(other) + 1 == row || renamed[other] != name) continue;
      // Of two rows of one name, get copies the later one under another name.
      const std::size_t later = std::max<std::size_t>(other, static_cast<std::size_t>(row - 1));
      session.Summary(fmt::format(
          "warning: row {} will be another file named {} (as row {}); mpman get copies row {} "
          "as {}",
          row, host::EscapeControls(name), other + 1, later + 1,
          host::EscapeControls(targets[later])));
      break;
    }
    return true;
  };
  auto change = [&](player::PlayerSession& player) { return player.Rename(row - 1, name); };
  ChangeKind kind;
  if (session.options().dryRun) {
    kind.preview = [&] {
      return fmt::format("would rename row {}, {}, to {}", row, host::EscapeControls(oldName),
                         host::EscapeControls(name));
    };
  }
  return ChangeStoredDirectory(
      session, check, "cannot rename", change,
      [&] {
        return fmt::format("renamed row {}, {}, to {}", row, host::EscapeControls(oldName),
                           host::EscapeControls(name));
      },
      kind);
}

}  // namespace mpman::cli
