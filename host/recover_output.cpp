/*
 * Turns the chains of a recovery scan into named file records and prints a report of them as a
 * table or as JSON. FoundFiles tries the name sources in a fixed order: the scan's own NameOf, an
 * info block that describes the chain from another position, the directory row, and last a made-up
 * name. It leaves writtenTo and problem empty, so a caller that writes files out sets them before
 * rendering. RecoveryText and RecoveryJson only read the report.
 */
#include "host/recover_output.h"

#include <cstring>

#include <fmt/format.h>

#include "host/contents_output.h"
#include "player/stored_names.h"

namespace mpman::host {

std::vector<FoundFile> FoundFiles(const player::RecoveryScan& scan,
                                  const player::DirectoryTable* live) {
  std::vector<FoundFile> files;
  for (int c = 0; c < scan.chainCount; ++c) {
    const player::RecoveredChain& chain = scan.chains[c];
    FoundFile file;
    file.number = c + 1;
    file.mp3 = chain.isMp3 != 0;
    file.complete = chain.complete != 0;
    file.blocks = chain.blockCount;
    file.bytes = chain.bytes;
    file.firstBlock = chain.firstBlock;
    // Entries count from 0 and ls rows from 1, so entry 4 becomes row 5 and 0 is free to mean that
    // no row lists the chain.
    file.listedRow = chain.liveEntry >= 0 ? chain.liveEntry + 1 : 0;
    const player::StoredEntry* row =
        live != nullptr && chain.liveEntry >= 0 && chain.liveEntry < player::kMaxEntries
            ? &live->entries[chain.liveEntry]
            : nullptr;
    // The row's name came from its position's info block: not when that block holds another
    // position's record (swapped or moved), which names another file.
    const player::RecoveredName* rowInfo = row != nullptr && scan.names[chain.liveEntry].read != 0
                                               ? &scan.names[chain.liveEntry]
                                               : nullptr;
    const bool rowNameForeign = rowInfo != nullptr && rowInfo->foreign != 0;
    // Else any info block read that names this chain, its size and type: a file moved by an
    // order keeps its record at the position it moved to, not at the one its chain names.
    const player::RecoveredName* moved = nullptr;
    // The lowest position whose record agrees in first block, byte count and type wins, and the
    // loop ends there. A partial chain matches none, because its completeness is part of the test.
    for (int p = 0; p < player::kMaxEntries && moved == nullptr; ++p) {
      const player::RecoveredName& n = scan.names[p];
      if (n.read != 0 && (n.valid != 0 || n.foreign != 0) && file.complete &&
          n.firstBlock == chain.firstBlock && n.size == chain.bytes && (n.isMp3 != 0) == file.mp3) {
        moved = &n;
      }
    }
    // This is the one source taken without a completeness test here, so it alone can give a
    // partial chain a trusted name. In the two branches after it the recorded size equals the
    // chain's bytes, since the match demanded that.
    if (const player::RecoveredName* name = scan.NameOf(chain)) {
      file.name = name->name;
      file.nameTrusted = true;
      file.recordedSize = name->size;
    } else if (moved != nullptr) {
      file.name = moved->name;
      file.nameTrusted = true;
      file.recordedSize = moved->size;
    } else if (row != nullptr && !rowNameForeign && file.complete && row->size == chain.bytes &&
               (row->isMp3 != 0) == file.mp3 && player::IsUsableBaseName(row->name)) {
      // strnlen stops at kNameBytes, so a stored name that fills its field without a closing NUL
      // is not read past its end.
      file.name.assign(row->name, strnlen(row->name, player::kNameBytes));
      file.nameTrusted = true;
      file.recordedSize = row->size;
    } else {
      // Number 3 of type mp3 becomes recovered-03.mp3. nameTrusted stays false and recordedSize
      // stays -1, which the table shows as "(name unknown)" and the JSON by leaving recorded_size
      // out.
      file.name = fmt::format("recovered-{:02}.{}", file.number, file.mp3 ? "mp3" : "bin");
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::string PartialName(const std::string& name) {
  // The last dot counts: "a.b.mp3" gives "a.b-partial.mp3". A name without a dot, or with its only
  // dot in front, gets the suffix at its end, as ".mp3" gives ".mp3-partial".
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "-partial";
  return name.substr(0, dot) + "-partial" + name.substr(dot);
}

std::string RecoveryText(const RecoveryReport& report) {
  if (report.files.empty()) {
    return fmt::format("No {}files found in the {} blocks read.\n",
                       report.everyBlock ? "" : "deleted ", report.blocksRead);
  }
  std::string out = fmt::format("{:>3}  {:<8}  {:>10}  {:>6}  {:<4}  {}\n", "#", "state", "bytes",
                                "blocks", "type", "name");
  for (const FoundFile& file : report.files) {
    // The notes are added to a copy of the name, which is the last and unpadded column, so their
    // length shifts no other column.
    std::string name = file.name;
    if (!file.nameTrusted) name += " (name unknown)";
    if (file.listedRow != 0) name += fmt::format(" (ls row {})", file.listedRow);
    if (!file.writtenTo.empty()) name += " -> " + file.writtenTo;
    if (!file.problem.empty()) name += " (not recovered: " + file.problem + ")";
    out += fmt::format("{:>3}  {:<8}  {:>10}  {:>6}  {:<4}  {}\n", file.number,
                       file.complete ? "complete" : "partial", file.bytes, file.blocks,
                       file.mp3 ? "mp3" : "ext", name);
  }
  return out;
}

std::string RecoveryJson(const RecoveryReport& report) {
  std::string out = "{\n";
  out += fmt::format(
      "  \"scope\": \"{}\",\n  \"block_size\": {},\n  \"total_blocks\": {},\n"
      "  \"blocks_read\": {},\n  \"unreadable_blocks\": {},\n",
      report.everyBlock ? "all" : "deleted", report.blockSize, report.totalBlocks,
      report.blocksRead, report.unreadableBlocks);
  out += "  \"files\": [";
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    const FoundFile& file = report.files[i];
    out += i == 0 ? "\n" : ",\n";
    // JsonTextMembers supplies the key along with the value, so its placeholder stands without
    // one. The doubled braces print as single ones; the object is closed below, after the optional
    // members.
    out += fmt::format(
        "    {{\"number\": {}, {}, \"name_trusted\": {}, \"type\": \"{}\", "
        "\"complete\": {}, \"bytes\": {}, \"blocks\": {}, \"first_block\": {}",
        file.number, JsonTextMembers("name", file.name), file.nameTrusted, file.mp3 ? "mp3" : "ext",
        file.complete, file.bytes, file.blocks, file.firstBlock);
    // A recorded size of 0 is a known size and is written; only a negative one is left out. The
    // other optional members are likewise omitted, not written as null.
    if (file.recordedSize >= 0) out += fmt::format(", \"recorded_size\": {}", file.recordedSize);
    if (file.listedRow != 0) out += fmt::format(", \"row\": {}", file.listedRow);
    if (!file.writtenTo.empty()) out += ", " + JsonTextMembers("written_to", file.writtenTo);
    if (!file.problem.empty()) out += ", \"problem\": " + JsonString(file.problem);
    out += "}";
  }
  out += report.files.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

}  // namespace mpman::host
