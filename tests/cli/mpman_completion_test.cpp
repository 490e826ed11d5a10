// The bash completion as bash runs it: the words of a command line in, the candidates out,
// in a folder whose names have blanks and non-ASCII characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/cli/program_support.h"

namespace mpman::cli::test {
namespace {

// The candidates for a command line split as bash splits it (':' a word of its own), the
// cursor on word cword; one per line.
std::string Complete(const std::string& folder, const std::string& words, int cword) {
  const std::string script = std::string(MPMAN_SOURCE_DIR) + "/cli/mpman.bash-completion";
  const std::string command =
      "cd '" + folder + "' && bash -c 'source \"" + script +
      "\"; read -ra COMP_WORDS <<<\"$1\"; COMP_CWORD=$2; "
      "((COMP_CWORD == ${#COMP_WORDS[@]})) && COMP_WORDS+=(\"\"); "
      "_mpman 2>/dev/null; printf \"%s\\n\" \"${COMPREPLY[@]}\" | LC_ALL=C sort' "
      "_ '" +
      words + "' " + std::to_string(cword);
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  if (pipe != nullptr) pclose(pipe);
  return out;
}

TEST(MpmanCompletion, FileNamesStayWholeAndSimOffersImages) {
  TempFolder folder;
  WriteFile(folder / "a b.mp3", "1");
  WriteFile(folder / "\xC3\xA9t\xC3\xA9.mp3", "2");
  WriteFile(folder / "player.img", "3");
  std::filesystem::create_directory(folder / "my music");
  struct Case {
    const char* words;
    int cword;
    std::string want;
  };
  const Case cases[] = {
      {"mpman put a", 2, "a b.mp3\n"},
      {"mpman put", 2, "a b.mp3\nmy music\nplayer.img\n\xC3\xA9t\xC3\xA9.mp3\n"},
      {"mpman put \xC3\xA9", 2, "\xC3\xA9t\xC3\xA9.mp3\n"},
      {"mpman get -o m", 3, "my music\n"},
      // The part up to the colon is bash's word already: the rest is offered.
      {"mpman --port sim :", 3, "a b.mp3\nmy music/\nplayer.img\n\xC3\xA9t\xC3\xA9.mp3\n"},
      {"mpman --port sim : pl", 4, "player.img\n"},
      {"mpman --port si", 2, "sim:\n"},
      {"mpman --port sim : player.img l", 5, "ls\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Complete(folder.path(), c.words, c.cword), c.want) << c.words;
}

}  // namespace
}  // namespace mpman::cli::test
