/*
 * Turns a repair plan into words and carries it out. RepairLines walks the plan from dropped rows
 * through resulting rows to runs of blocks, RepairLeft tells what the plan leaves undone, and
 * CarryOutRepair hands the plan to the player session. The plan points into the directory it was
 * made from by row index, so plan and directory must come from the same RepairJob. All three take
 * freePartial, and the words match the write only when they get the same value.
 */
#include "cli/check_repair.h"

#include <cstring>

#include <fmt/format.h>

#include "cli/directory_change.h"
#include "host/byte_figures.h"
#include "host/contents_output.h"

namespace mpman::cli {
namespace {

// A stored name may fill its whole field with no terminating NUL; strnlen stops the read at
// kNameBytes.
std::string Quoted(const char* name) {
  return "'" + host::EscapeControls(std::string(name, strnlen(name, player::kNameBytes))) + "'";
}

// position counts from 0 and the text from 1, as ls does: position 1 gives "row 2 'b.bin'". The
// entry count comes from the directory read, so the position is held against kMaxEntries as well;
// outside either bound the answer is "?".
std::string RowAsRead(const player::DirectoryTable& read, std::int32_t position) {
  if (position < 0 || position >= read.entryCount || position >= player::kMaxEntries) return "?";
  return fmt::format("row {} {}", position + 1, Quoted(read.entries[position].name));
}

// Callers test for a count above 0 first. The count is printed as the run holds it, not worked out
// from first and last: 3, 10 and 20 give "3 blocks from 10 to 20".
std::string Blocks(const player::BlockRun& run) {
  if (run.count == 1) return fmt::format("block {}", run.first);
  return fmt::format("{} blocks from {} to {}", run.count, run.first, run.last);
}

std::string Files(std::int32_t count) {
  return fmt::format("{} file{}", count, count == 1 ? "" : "s");
}

}  // namespace

// The wording depends on done alone, so a preview and the report of the finished repair list the
// same steps in the same order. repair.read must not be null.
std::vector<std::string> RepairLines(const player::RepairJob& repair, bool freePartial, bool done) {
  const player::RepairPlan& plan = repair.plan;
  const player::DirectoryTable& read = *repair.read;
  std::vector<std::string> lines;
  const auto verb = [&](const char* did, const char* would) {
    return std::string(done ? did : would);
  };
  for (std::int32_t d = 0; d < plan.dropCount; ++d) {
    const player::RepairDrop& drop = plan.drops[d];
    // Two numberings meet here: drop.row and kept.from are positions in the directory as read,
    // keptAs is an index into the plan's new rows.
    if (drop.reason == player::kDropRepeated) {
      const player::RepairedRow& kept = plan.rows[drop.keptAs];
      lines.push_back(fmt::format(
          "{} {}: it lists the blocks of {} too, which keeps them as {} (a delete or an order "
          "cut short repeats a list)",
          verb("removed", "would remove"), RowAsRead(read, drop.row), RowAsRead(read, kept.from),
          Quoted(kept.name)));
    } else {
      lines.push_back(fmt::format(
          "{} {}: its list is no whole file of the blocks' own records (torn, or another "
          "file's blocks); a whole file among its blocks is listed again",
          verb("removed", "would remove"), RowAsRead(read, drop.row)));
    }
  }
  // i + 1 is the row's number after the repair, row.from + 1 its number before; lines on surviving
  // rows use the old one.
  for (std::int32_t i = 0; i < plan.rowCount; ++i) {
    const player::RepairedRow& row = plan.rows[i];
    const std::string now = fmt::format("row {} {}", i + 1, Quoted(row.name));
    // A negative from marks a row with no entry in the directory read. The continue is needed,
    // since what follows indexes read.entries with from.
    if (row.from < 0) {
      lines.push_back(fmt::format(
          "{} {} ({} bytes, {} block{} from {}): a whole file that no row listed{}",
          verb("listed again as", "would list again as"), now, host::Grouped(row.size), row.blocks,
          row.blocks == 1 ? "" : "s", row.firstBlock,
          row.nameSource == player::kNameFromInfo
              ? fmt::format(", named by the info block of position {}", row.nameAt + 1)
              : std::string(", its name not found on the player (mpman mv renames it)")));
      continue;
    }
    const player::StoredEntry& was = read.entries[row.from];
    // At most one line about the name; any other source gets none. The size and type tests below
    // stand apart from it, so one row can yield three lines.
    if (row.nameSource == player::kNameFromInfo) {
      lines.push_back(fmt::format(
          "{} {} {}: the info block of position {} describes its blocks, its own does not",
          verb("named", "would name"), RowAsRead(read, row.from), Quoted(row.name),
          row.nameAt + 1));
    } else if (row.nameSource == player::kNameMadeUp) {
      lines.push_back(fmt::format(
          "{} {} {}: its stored name is torn (no info block describes its blocks); mpman mv "
          "renames it",
          verb("named", "would name"), RowAsRead(read, row.from), Quoted(row.name)));
    } else if (row.nameSource == player::kNameOfRowUncertain) {
      lines.push_back(fmt::format(
          "{} {}'s name: its size is its blocks', but its info block does not name them",
          verb("kept", "would keep"), RowAsRead(read, row.from)));
    }
    if (row.size != was.size) {
      lines.push_back(fmt::format("{} {} to {} bytes, as its blocks' records hold (it said {})",
                                  verb("set", "would set"), RowAsRead(read, row.from),
                                  host::Grouped(row.size), was.size));
    }
    // Compared as truth values, so two different nonzero markers count as the same type.
    if ((row.isMp3 != 0) != (was.isMp3 != 0)) {
      lines.push_back(fmt::format(
          "{} {} to {}, as its blocks' records say: a directory write cut short left it under "
          "the marker of {}",
          verb("set", "would set"), RowAsRead(read, row.from),
          row.isMp3 ? "an MP3 file" : "a file other than MP3",
          row.isMp3 ? "a file other than MP3" : "an MP3 file"));
    }
  }
  if (plan.freed.count > 0) {
    lines.push_back(fmt::format("{} {}, marked used or listed but holding no file's records",
                                verb("freed", "would free"), Blocks(plan.freed)));
  }
  if (plan.partial.count > 0) {
    if (freePartial) {
      lines.push_back(fmt::format(
          "{} {}, which hold {} with a block missing, as --free-unlisted "
          "asks",
          verb("freed", "would free"), Blocks(plan.partial), Files(plan.partialChains)));
    } else {
      // partialChains may be 0 though blocks are kept; the line then says "files" without a
      // number.
      lines.push_back(
          fmt::format("{} {} marked used: they hold {} with a block missing",
                      verb("kept", "would keep"), Blocks(plan.partial),
                      plan.partialChains > 0 ? Files(plan.partialChains) : std::string("files")));
    }
  }
  if (plan.marked.count > 0) {
    lines.push_back(fmt::format(
        "{} {} used in block 0's map: a listed file's blocks marked free, which a put would "
        "have overwritten",
        verb("marked", "would mark"), Blocks(plan.marked)));
  }
  return lines;
}

// Each part names a leftover and the command that deals with it. Partial files count only when
// freePartial is false, as otherwise the repair frees their blocks.
std::string RepairLeft(const player::RepairJob& repair, bool freePartial) {
  const player::RepairPlan& plan = repair.plan;
  std::vector<std::string> parts;
  if (plan.partial.count > 0 && !freePartial) {
    parts.push_back(fmt::format(
        "{} {} marked used for the files with a block missing: mpman recover -o DIR copies "
        "what is left of them, then mpman check --repair --free-unlisted frees them",
        Blocks(plan.partial), plan.partial.count == 1 ? "stays" : "stay"));
  }
  if (plan.unlisted > 0) {
    parts.push_back(fmt::format(
        "{} more whole file{} (from block {}) found no row, all 64 being taken: mpman recover "
        "-o DIR copies {}",
        plan.unlisted, plan.unlisted == 1 ? "" : "s", plan.unlistedFirst,
        plan.unlisted == 1 ? "it" : "them"));
  }
  if (plan.badNames > 0) {
    parts.push_back(
        fmt::format("{} no name a file may bear: mpman mv ROW NAME renames {}",
                    plan.badNames == 1 ? "a row's stored name is" : "rows' stored names are",
                    plan.badNames == 1 ? "it" : "them"));
  }
  // The separator goes in only once line holds text: two parts give "a; b", and none leaves the
  // line empty, the sign that nothing is left to do.
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : "; ") + part;
  return line;
}

int CarryOutRepair(Session& session, const player::RepairJob& repair, bool freePartial) {
  // The plan's row positions and block numbers hold only for the directory it was made from, so a
  // stored directory that differs is turned down with a reason. The view passed in is not used;
  // the comparison takes the session's stored directory.
  auto check = [&](const player::DirectoryView&, std::string* problem) {
    if (player::SameDirectory(*repair.read, session.player().StoredDirectory())) return true;
    *problem = "the player's directory changed since it was checked";
    return false;
  };
  auto change = [&](player::PlayerSession& player) { return player.Repair(repair, freePartial); };
  return ChangeStoredDirectory(
      session, check, "cannot repair", change,
      [] { return std::string("the directory was written"); }, ChangeKind{true});
}

}  // namespace mpman::cli
