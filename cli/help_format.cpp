#include "cli/help_format.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace mpman::cli {
namespace {

// Where the continuation of line stands: the text's column in a row of a name and its text,
// else the line's own indentation.
std::size_t ContinuationColumn(const std::string& line, std::size_t columns) {
  const std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos) return 0;
  const std::size_t gap = line.find("  ", indent);
  if (gap != std::string::npos) {
    const std::size_t text = line.find_first_not_of(' ', gap);
    // A column too far right would leave too little room for the words.
    if (text != std::string::npos && text < columns / 2) return text;
  }
  return indent;
}

// A row of a table: a name, two spaces or more, its text.
bool IsRow(const std::string& line) {
  const std::size_t indent = line.find_first_not_of(' ');
  return indent != std::string::npos && line.find("  ", indent) != std::string::npos;
}

// Where line is cut to fit columns: its last space that fits, past column; a word longer
// than the room is left whole (cut at the first space after it). npos when it cannot be cut.
std::size_t CutPoint(const std::string& line, std::size_t column, std::size_t columns) {
  std::size_t cut = line.rfind(' ', columns);
  while (cut != std::string::npos && cut > column && line[cut - 1] == ' ') --cut;
  if (cut == std::string::npos || cut <= column) cut = line.find(' ', columns);
  return cut;
}

// Whether next goes on with the text of a line whose continuation stands at column: it
// stands there too, is no row, and does not begin a sentence or a heading of its own
// ("Example: ...").
bool GoesOn(const std::string& next, std::size_t column) {
  if (next.empty() || IsRow(next) || next.find_first_not_of(' ') != column) return false;
  return std::isupper(static_cast<unsigned char>(next[column])) == 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

}  // namespace

std::string WrapLines(const std::string& text, std::size_t columns, bool join) {
  std::vector<std::string> lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() <= columns) continue;
    const std::size_t column = ContinuationColumn(lines[i], columns);
    const std::size_t cut = CutPoint(lines[i], column, columns);
    if (cut == std::string::npos) continue;
    const std::size_t rest = lines[i].find_first_not_of(' ', cut);
    const std::string carried = rest == std::string::npos ? std::string() : lines[i].substr(rest);
    lines[i].erase(cut);
    if (carried.empty()) continue;
    // The rest joins the next line when that goes on with the same text (a paragraph broken
    // by hand), else it becomes a line of its own.
    const bool joins = join && i + 1 < lines.size() && GoesOn(lines[i + 1], column);
    if (joins) {
      lines[i + 1] = std::string(column, ' ') + carried + " " + lines[i + 1].substr(column);
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
                   std::string(column, ' ') + carried);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

HelpFormatter::HelpFormatter() {
  column_width(24);
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
  // The description and the footer are wrapped as paragraphs; what is left long is a row.
  return WrapLines(CLI::Formatter::make_help(app, std::move(name), mode), kHelpColumns, false);
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  return WrapLines(CLI::Formatter::make_description(app));
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  return WrapLines(CLI::Formatter::make_footer(app));
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  std::ostringstream out;
  if (!option->get_option_text().empty()) {
    out << " " << option->get_option_text();
  } else if (option->get_type_size() != 0) {
    if (!option->get_type_name().empty()) out << " " << get_label(option->get_type_name());
    if (!option->get_default_str().empty()) out << "=" << option->get_default_str();
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) {
      out << " ...";
    } else if (option->get_expected_min() > 1) {
      out << " x " << option->get_expected();
    }
    if (option->get_required()) out << " " << get_label("REQUIRED");
  }
  return out.str();
}

}  // namespace mpman::cli
