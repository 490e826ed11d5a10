// The whole files among the blocks check --repair would free. A delete cut short and an order
// cut short leave the same directory: one row's list repeated, one file's blocks marked used
// and listed by no row. For the delete those blocks are the deleted file's; for the order they
// are a kept file's, and freeing them loses it at the next put. Which of the two it was cannot
// be read from the directory, so blocks that hold a whole file are freed only once the user
// has copied it (mpman recover) and said so (--free-unlisted). Blocks holding a part of a
// chain, or no record at all (an upload cut short: the file is still on the PC), are freed.
#pragma once

#include <string>
#include <vector>

#include "cli/read_only_player.h"
#include "cli/session.h"
#include "host/recover_output.h"

namespace mpman::cli {

// Reads the blocks no row lists as mpman recover does (with its progress; Ctrl-C stops it)
// and gives the complete chains lying wholly within freed (one flag per block), named and
// numbered as recover lists them. kExitOk, or the exit status with the failure told: the scan
// cancelled, the block map unread, or the player no longer answering.
int WholeFilesIn(Session& session, ReadOnlyPlayer& player, const std::vector<bool>& freed,
                 std::vector<FoundFile>* whole);

// "a.mp3 (20,000 bytes), recovered-02.bin (9,000 bytes)".
std::string FileNames(const std::vector<FoundFile>& files);

}  // namespace mpman::cli
