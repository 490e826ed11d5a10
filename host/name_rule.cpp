/*
 * Takes the stored name from a path and puts the core's verdict on a name into words.
 * StoredNameProblem decides in both wordings, so they cannot disagree on whether a name is
 * accepted; an empty string means that it is.
 */
#include "host/name_rule.h"

#include "host/utf8_sequence.h"
#include "player/stored_names.h"

namespace mpman::host {

std::string StoredNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A path ending in '/' gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NameLength(const std::string& name) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++characters) {
    const std::size_t length = Utf8Length(name, i);
    // A byte that begins no valid sequence counts as one character, so the loop moves on through
    // malformed names too.
    i += length == 0 ? 1 : length;
  }
  std::string text = std::to_string(name.size()) + (name.size() == 1 ? " byte" : " bytes");
  // The character count is added only when it differs, that is when some character takes several
  // bytes.
  if (characters != name.size()) {
    text += " (" + std::to_string(characters) + (characters == 1 ? " character)" : " characters)");
  }
  return text;
}

std::string NameRuleProblem(const std::string& name) {
  switch (player::StoredNameProblem(name.c_str(), name.size())) {
    case player::NameProblem::kNone:
      return {};
    case player::NameProblem::kEmpty:
      return "is empty";
    case player::NameProblem::kTooLong:
      return "has " + NameLength(name) + "; the player keeps " +
             std::to_string(player::kStoredNameBytes) + " bytes at most";
    case player::NameProblem::kDotName:
      return "is " + name + ", which names a folder";
    case player::NameProblem::kSlash:
      return "holds a '/', which no file name may";
  }
  return {};
}

std::string StoredNameWords(const std::string& name) {
  const player::NameProblem problem = player::StoredNameProblem(name.c_str(), name.size());
  if (problem == player::NameProblem::kNone) return {};
  char text[128];
  // The buffer ends with this call; the returned string holds its own copy.
  return player::DescribeNameProblem(problem, name.size(), text, sizeof text);
}

}  // namespace mpman::host
