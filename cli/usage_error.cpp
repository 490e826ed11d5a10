#include "cli/usage_error.h"

#include <algorithm>
#include <cstring>

namespace mpman::cli {

bool InBrackets(std::string_view word) {
  return word.size() >= 2 && word.front() == '[' && word.back() == ']';
}

std::string Unmarked(std::string word) {
  if (!word.empty() && word.front() == kBracketMark) word.erase(0, 1);
  return word;
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

namespace {

// The long option of the apps closest to word ("--prot": "--port"), when one is near enough
// to be the one meant; empty otherwise.
std::string NearestOption(const std::vector<const CLI::App*>& apps, const std::string& word) {
  const std::string name = word.substr(0, word.find('='));
  if (name.size() < 4 || name.rfind("--", 0) != 0) return {};
  std::string best;
  std::size_t bestDistance = 3;
  for (const CLI::App* app : apps) {
    for (const CLI::Option* option : app->get_options()) {
      for (const std::string& longName : option->get_lnames()) {
        const std::size_t distance = EditDistance(name, "--" + longName);
        if (distance < bestDistance) {
          bestDistance = distance;
          best = "--" + longName;
        }
      }
    }
  }
  return best;
}

// "--prot", "-x", "--json=3": the option a word of the command line names, without its value.
std::string OptionName(const std::string& word) {
  return word.substr(0, word.find('='));
}

// Words of the command line that mpman did not take, as "unknown option --prot; did you mean
// --port?" for those before the command (a value after an unknown option is taken for
// its value and not named) and "ls has no option -x and takes no argument 'y'" for the
// command's own.
std::string ExtrasText(const CLI::App& app, const CLI::App* command, std::vector<std::string> words,
                       const std::vector<std::string>& argv, bool* mainPart, bool* commandPart) {
  // The command word's place; everything before it belongs to mpman itself.
  std::size_t commandAt = argv.size();
  if (command != nullptr) {
    for (std::size_t i = 0; i < argv.size(); ++i) {
      if (argv[i] == command->get_name()) {
        commandAt = i;
        break;
      }
    }
  }
  std::vector<bool> used(argv.size(), false);
  std::vector<std::string> mainOptions, options, arguments;
  for (const std::string& word : words) {
    std::size_t at = 0;
    while (at < argv.size() && (used[at] || argv[at] != word)) ++at;
    if (at < argv.size()) used[at] = true;
    const bool before = at < commandAt;
    if (word[0] == '-') {
      (before ? mainOptions : options).push_back(word);
    } else if (!before) {
      arguments.push_back(word);
    }
  }
  // "--prot, -x" and, where one of them is near a real option, "; did you mean --port?".
  auto optionList = [](const std::vector<const CLI::App*>& owners,
                       const std::vector<std::string>& list, std::string* suggestions) {
    std::string text;
    for (const std::string& word : list) {
      text += (text.empty() ? "" : ", ") + OptionName(word);
      const std::string nearest = NearestOption(owners, word);
      if (!nearest.empty() && nearest != OptionName(word)) {
        *suggestions += (suggestions->empty() ? "" : ", ") + nearest;
      }
    }
    return text;
  };
  auto withSuggestions = [](const std::string& text, const std::string& suggestions) {
    return suggestions.empty() ? text : text + "; did you mean " + suggestions + "?";
  };
  std::string text;
  if (!mainOptions.empty()) {
    *mainPart = true;
    std::string suggestions;
    const std::string list = optionList({&app}, mainOptions, &suggestions);
    text = withSuggestions(
        (mainOptions.size() == 1 ? "unknown option " : "unknown options ") + list, suggestions);
  }
  if (command != nullptr && (!options.empty() || !arguments.empty())) {
    *commandPart = true;
    const std::string& of = command->get_name();
    std::string part;
    std::string suggestions;
    if (!options.empty())
      part = of + " has no option " + optionList({command, &app}, options, &suggestions);
    if (!arguments.empty()) {
      std::string list;
      for (const std::string& word : arguments) list += (list.empty() ? "'" : ", '") + word + "'";
      part += (part.empty() ? of + " takes no argument " : " and takes no argument ") + list;
    }
    text += (text.empty() ? "" : "; ") + withSuggestions(part, suggestions);
  }
  return text;
}

// For put and mv, whose arguments are names: the first word after the command that starts
// with '-' and names none of the options, as a name the parser took for options, with the
// way to give it: "; a name that starts with '-' goes after --: mpman put -- -n.txt". Empty
// when there is none. "-n.txt" would otherwise read as -n (--dry-run) and ".txt".
std::string DashedNameHint(const CLI::App& app, const CLI::App& command,
                           const std::vector<std::string>& argv) {
  const std::string& name = command.get_name();
  if (name != "put" && name != "mv") return "";
  bool after = false;
  for (const std::string& word : argv) {
    if (!after) {
      after = word == name;
      continue;
    }
    if (word == "--") return "";
    // A mistyped option (--dry-runn) is told as such; a name has a dot or is on disk.
    std::error_code ignored;
    if (word.size() < 2 || word[0] != '-') continue;
    if (word.find('.') == std::string::npos && !std::filesystem::exists(word, ignored)) continue;
    const std::string option = OptionName(word);
    if (command.get_option_no_throw(option) != nullptr ||
        app.get_option_no_throw(option) != nullptr) {
      continue;
    }
    return "; a name that starts with '-' goes after --: mpman " + name + " -- " +
           (name == "mv" ? "ROW " : "") + word;
  }
  return "";
}

// A usage error in mpman's words, with the help to read: "ls takes no argument 'x' (mpman ls
// --help)". A problem of one of mpman's own options (--config, --trace, ...) points at the
// main help, one of --port at the main help as the one that describes the ports.
}  // namespace

std::string UsageText(const CLI::App& app, const CLI::ParseError& error, const CLI::App* command,
                      const std::vector<std::string>& argv) {
  const std::string what = error.what();
  const std::string name = command == nullptr ? "" : command->get_name();
  const std::string of = name.empty() ? "mpman" : name;
  const std::string commandHelp = "mpman" + (name.empty() ? "" : " " + name) + " --help";
  std::string help = commandHelp;
  const std::size_t colon = what.find(':');
  const std::string subject = colon == std::string::npos ? "" : what.substr(0, colon);
  const bool port = subject == "--port" || subject == "-p";
  if (!subject.empty() && subject[0] == '-' && app.get_option_no_throw(subject) != nullptr) {
    help = "mpman --help";
  }
  if (port) help = "mpman --help describes the ports";
  std::string text;
  const std::size_t required = what.find(" required ");
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && colon != std::string::npos) {
    // "The following arguments were not expected: y x", the last first.
    std::vector<std::string> words;
    const std::string rest = what.substr(colon + 1);
    for (std::size_t at = 0; at < rest.size();) {
      const std::size_t end = std::min(rest.find(' ', at), rest.size());
      if (end > at) words.insert(words.begin(), Unmarked(rest.substr(at, end - at)));
      at = end + 1;
    }
    bool mainPart = false, commandPart = false;
    text = ExtrasText(app, command, words, argv, &mainPart, &commandPart);
    if (mainPart) help = commandPart ? "mpman --help, " + commandHelp : "mpman --help";
    if (text.empty()) text = what;
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
             what.find(": At Most ") != std::string::npos && !subject.empty()) {
    // "--port: At Most 1 required but received 2": the option given twice.
    text = subject + " is given more than once; give it once";
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
             required != std::string::npos && !subject.empty()) {
    // "--port: 1 required P missing"
    const std::size_t start = required + 10;
    const std::size_t end = what.find(' ', start);
    const std::string value = what.substr(start, end - start);
    text = subject + " needs a value: " + subject + " " + value;
    if (port) {
      text +=
          ", where P is a base address (888 or 0x378), a device node (/dev/parport0) or "
          "sim:IMAGE[,options]";
    }
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
             what.ends_with(" is required")) {
    text = of + " needs " + what.substr(0, what.size() - 12);
  } else if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr &&
             what.find(" excludes ") != std::string::npos) {
    const std::size_t at = what.find(" excludes ");
    text = what.substr(0, at) + " and " + what.substr(at + 10) + " cannot go together";
  } else {
    // The path checks of the parser: "--output: Directory does not exist: out".
    const struct {
      const char* said;
      const char* before;
      const char* after;
    } paths[] = {{"File does not exist: ", "there is no file ", ""},
                 {"Directory does not exist: ", "there is no folder ", ""},
                 {"File is actually a directory: ", "", " is a folder, not a file"},
                 {"Directory is actually a file: ", "", " is a file, not a folder"}};
    text = what;
    for (const auto& path : paths) {
      const std::size_t at = what.find(path.said);
      if (at == std::string::npos) continue;
      text =
          what.substr(0, at) + path.before + what.substr(at + std::strlen(path.said)) + path.after;
      break;
    }
  }
  if (command != nullptr) text += DashedNameHint(app, *command, argv);
  return text + " (" + help + ")";
}

}  // namespace mpman::cli
