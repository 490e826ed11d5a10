// Bytes as mpman's command line: NUL-separated words after "mpman", parsed by the command
// tree. Every input ends in one of the three results; a parsed command carries rows only in
// the range ls numbers them, each ROW word kept whole (order's numbers each once, mv's one
// word), and put's stdin (-) at most once and only with --name, which names one file. One
// tree serves every input, as building it costs far more than the parse.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "host/row_numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpman::cli;
  constexpr std::size_t kMaxWords = 24;
  std::vector<std::string> words = {"mpman"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < kMaxWords; ++i) {
    if (data[i] == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty() && words.size() < kMaxWords) words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  static CommandLine commandLine;
  CliOptions options;
  const int result = commandLine.Parse(static_cast<int>(words.size()), argv.data(), &options);
  if (result != -1 && result != mpman::host::kExitOk && result != mpman::host::kExitUsage)
    std::abort();
  if (result == -1) {
    if (options.command == Command::kNone) std::abort();
    for (int row : options.rows) {
      if (row < 1 || row > mpman::host::kMaxRowNumber) std::abort();
    }
    // Each ROW word as given, or the rest of a cluster of short options ("-n3": -n, then
    // "-3"), which CLI11 hands on with a dash of its own.
    for (const std::string& given : options.rowWords) {
      const bool kept = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
        return w == given ||
               (given.size() > 1 && given[0] == '-' && w.size() > given.size() &&
                w.compare(w.size() - given.size() + 1, std::string::npos, given, 1) == 0);
      });
      if (!kept) std::abort();
    }
    if (options.command == Command::kOrder) {
      std::vector<int> sorted = options.rows;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) std::abort();
    }
    if (options.command == Command::kMv && options.rowWords.size() != 1) std::abort();
    if (options.command == Command::kPut) {
      const auto dashes = std::count(options.files.begin(), options.files.end(), "-");
      if (dashes > 1 || (dashes == 1 && options.putName.empty())) std::abort();
      if (!options.putName.empty() && options.files.size() != 1) std::abort();
    }
  }
  return 0;
}
