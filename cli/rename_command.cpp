/*
 * Renames one directory row by handing ChangeStoredDirectory a check, the change and the text for
 * success. The check also saves the old name, which the text reads later, so it must run before
 * the text is made.
 */
#include "cli/rename_command.h"

#include <cctype>

#include <fmt/format.h>

#include "cli/byte_figures.h"
#include "cli/contents_output.h"
#include "cli/directory_change.h"
#include "cli/name_rule.h"
#include "device/layout.h"
#include "transfer/path.h"

namespace mpman::cli {
namespace {

bool IsMp3Name(const std::string& name) {
  std::string extension = ExtensionOf(name.c_str());
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "mp3";
}

}  // namespace

std::string NameProblem(const std::string& name, bool mp3) {
  // The one rule of every host; a longer name would come back cut.
  const std::string problem = NameRuleProblem(name);
  if (!problem.empty()) return "the new name " + problem;
  if (IsMp3Name(name) != mp3) {
    return mp3 ? "the file is stored as an MP3 file; its new name must end in .mp3 as well"
               : "the file is not stored as an MP3 file; its new name cannot end in .mp3";
  }
  return {};
}

int RunRename(Session& session) {
  // Only the first row given is used; with none, 0 stands in and the check refuses it.
  const int row = session.options().rows.empty() ? 0 : session.options().rows.front();
  const std::string& name = session.options().newName;
  std::string oldName;
  auto check = [&](const player::DirectoryView& directory, std::string* problem) {
    const int count = static_cast<int>(directory.entries.size());
    // Tested before the entry is looked up, as row - 1 would otherwise index outside entries.
    if (row < 1 || row > count) {
      *problem = fmt::format("there is no row {} on the player; it holds {} (see mpman ls)", row,
                             CountOf(count, "file", "files"));
      return false;
    }
    const player::Entry& entry = directory.entries[static_cast<std::size_t>(row - 1)];
    *problem = NameProblem(name, entry.mp3);
    if (!problem->empty()) return false;
    oldName = entry.name;
    return true;
  };
  // Rename takes a position from 0, so row 1 is passed as 0.
  auto change = [&](player::PlayerSession& player) { return player.Rename(row - 1, name); };
  return ChangeStoredDirectory(session, check, "cannot rename", change, [&] {
    return fmt::format("renamed row {}, {}, to {}", row, EscapeControls(oldName),
                       EscapeControls(name));
  });
}

}  // namespace mpman::cli
