// The words of a usage error of mpman's command line, as mpman says them: "ls takes no
// argument 'x' (mpman ls --help)", "unknown option --prot; did you mean --port?".
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mpman::cli {

// CLI11 takes a word of a list argument that stands in brackets ("[3]", "[a,b]") for a list
// of its own (3; a and b); here those are patterns of names and names of files. Such words
// pass the parser with this mark in front, taken off again where the words are kept.
inline constexpr char kBracketMark = '\x1f';

bool InBrackets(std::string_view word);
std::string Unmarked(std::string word);

// Edits (insert, delete, replace) from a to b, for "did you mean".
std::size_t EditDistance(const std::string& a, const std::string& b);

// A usage error in mpman's words, with the help to read. A problem of one of mpman's own
// options (--config, --trace, ...) points at the main help, one of --port at the main help
// as the one that describes the ports. argv: the words of the command line.
std::string UsageText(const CLI::App& app, const CLI::ParseError& error, const CLI::App* command,
                      const std::vector<std::string>& argv);

}  // namespace mpman::cli
