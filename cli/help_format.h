// The layout of mpman's --help texts: every line fits a terminal of 80 columns, and an
// option's row says what the option takes, not CLI11's own notation ("Needs: --repair",
// "Excludes: --all"), which each description words for itself ("With --repair: ...").
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace mpman::cli {

inline constexpr std::size_t kHelpColumns = 80;

// Lines longer than columns broken at their last space that fits. A continuation keeps the
// text's column: in a row of a name and its text (two spaces or more between them) the
// text's, elsewhere the line's own indentation. With join, what is carried over joins the
// next line when that goes on at the same column, is no row and begins no sentence (a
// paragraph broken by hand), else it is a line of its own. A word longer than a line stays whole.
std::string WrapLines(const std::string& text, std::size_t columns = kHelpColumns,
                      bool join = true);

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_footer(const CLI::App* app) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
};

}  // namespace mpman::cli
