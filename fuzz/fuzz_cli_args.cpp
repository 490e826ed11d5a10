// Bytes as mpman's command line: NUL-separated words after "mpman", parsed by the command
// tree. Every input ends in one of the three results; a parsed command carries rows only in
// the range ls numbers them. One tree serves every input, as building it costs far more than
// the parse.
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
  if (result != -1 && result != kExitOk && result != kExitUsage) std::abort();
  if (result == -1) {
    if (options.command == Command::kNone) std::abort();
    for (int row : options.rows) {
      if (row < 1 || row > kMaxRowNumber) std::abort();
    }
  }
  return 0;
}
