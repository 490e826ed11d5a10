// The register accesses that the wire protocol mandates for each operation and each job, when
// every handshake is answered at its first status read.
//
// Derived here from the framing and data-phase rules alone, never from a run and never from
// the link's code, so that a count measured on the simulator can be held against it: a ratio
// of measured to mandated above 1 is an access the protocol does not ask for.
//
// The rules, each an access on the port:
//   command byte    control 0x0C, the byte on the data lines, control 0x04, then 20 + 100
//                   settle reads of the status register                       3 + 120 = 123
//   strobe          write: data, control 0x02, control 0x00;
//                   read: control 0x21, control 0x20, a read of the data lines        3
//   data phase      512 data + 16 spare bytes of one sector, one strobe each  528 * 3 = 1584
//   handshake       status reads until the awaited high nibble; here the first        1
//   block sector    control 0x00, handshake 0xB0, the data phase, the two closing writes
//                   (write: data 0x00 then control 0x04; read: control 0x04 then data 0x04),
//                   handshake 0x30 (0x70 after the last sector)     1 + 1 + 1584 + 2 + 1 = 1589
//   block command   header 0x05, op, block high, block low, 0x04 (5 command bytes), then
//                   every sector of the block        615 + 16 * 1589 = 26039 (32 sectors: 51463)
//   sector read     header 0x05, 0x45, block high, block low, sector, 0x04 (6 command bytes),
//                   then one sector as above                              738 + 1589 = 2327
//   format          header 0x05, op, 0x04 (3 command bytes), control 0x00, data 0xFF,
//                   handshake 0xF0, control 0x0C, data 0x05, control 0x04, 20 settle reads,
//                   then one status read per pass of the wait; the first pass sees 0x70
//                                                           369 + 2 + 1 + 3 + 20 + 1 = 396
// Verified operations make two transfers when both succeed: TxBlock a write and its read-back,
// RxBlock and RxSector two readings. The read-only scans read a sector once (RxSectorOnce),
// and again, verified, only where its record decides something.
//
// Jobs, as the entry point runs them:
//   every job       the probe (one sector read, once: block 0 is read whole and verified
//                   right after), then the directory read: block 0 verified, then per entry
//                   its header block sector by sector up to the sector that holds the list's
//                   end word, and its info block from sector 1 up to the sector that holds
//                   the end of its name
//   the directory write   of each entry's header and info block only those whose bytes would
//                   change: an entry that neither moved nor changed since the read keeps its
//                   blocks on the player; then block 0 when one of its bytes changes (a new
//                   or deleted row, a row of another type in a place). Before the first block
//                   goes out, one verified sector read of each info block that is written
//                   anew: its sector 0, the blocks its record names, which a torn row keeps.
//                   Below, every entry that takes another's place has another list and
//                   another name (distinct files), and all are of one type.
//   contents        nothing more (the dialog opened and closed)
//   upload          + size / blockSize + 1 verified block writes, + the directory write:
//                   block 0 and the new entry's header and info block
//   download        + one verified sector read (the info block's sector 0, the blocks its
//                   record names held against the list), ceil(size / blockSize) verified block
//                   reads, and for a size that fills its last block exactly one verified
//                   sector read: the record of the empty block the upload lists after it
//   delete row r    + the directory write: block 0 and the header and info blocks of the rows
//                   after r, which move down one place (none for the last row)
//   rename          + the directory write: the entry's info block (its list, and so its
//                   header block, stays; so does block 0)
//   new order       + the directory write: the header and info blocks of every row from the
//                   first to the last that another entry takes (block 0 stays)
//   initialize      + the format, the directory read of the fresh player (block 0 only) and
//                   the directory write of no entries (block 0, which goes out whole after
//                   a format)
//   check           + one reading of each entry's info block's sector 0 and of sector 0 of
//                   each data block the entries' downloads would read (every record fits:
//                   none is read again)
//   recover         + one reading of sector 0 of each block no entry holds, a second reading
//                   of the records that decide the chains found (a chain's first and last
//                   block), and the info block of each chain's header, verified, from sector
//                   0 up to the one that holds the end of its name
#pragma once

#include <cstdint>
#include <vector>

namespace mpman::mandated {

using Count = std::int64_t;

inline constexpr Count kSettleReads = 20 + 100;
inline constexpr Count kCommandByte = 3 + kSettleReads;
inline constexpr Count kStrobe = 3;
inline constexpr Count kSectorWireBytes = 512 + 16;
inline constexpr Count kDataPhase = kSectorWireBytes * kStrobe;
inline constexpr Count kHandshake = 1;
inline constexpr Count kClosingWrites = 2;
inline constexpr Count kPhaseStart = 1;  // control 0x00

// One sector inside a block command, or after a sector command's header.
inline constexpr Count kSectorTransfer =
    kPhaseStart + kHandshake + kDataPhase + kClosingWrites + kHandshake;

inline constexpr int kStandardSectors = 16;
inline constexpr int kLargeSectors = 32;
inline constexpr Count kDataBytesPerSector = 512;

// One attempt of a block write or read whose handshakes each take polls status reads.
constexpr Count BlockCommandPolled(int sectorsPerBlock, Count polls) {
  return 5 * kCommandByte +
         sectorsPerBlock * (kPhaseStart + polls + kDataPhase + kClosingWrites + polls);
}
// One attempt of a block write or read.
constexpr Count BlockCommand(int sectorsPerBlock) {
  return BlockCommandPolled(sectorsPerBlock, kHandshake);
}
// One attempt of a sector read.
constexpr Count SectorCommand() {
  return 6 * kCommandByte + kSectorTransfer;
}
constexpr Count TxBlock(int sectorsPerBlock) {
  return 2 * BlockCommand(sectorsPerBlock);
}
constexpr Count RxBlock(int sectorsPerBlock) {
  return 2 * BlockCommand(sectorsPerBlock);
}
constexpr Count RxSector() {
  return 2 * SectorCommand();
}
constexpr Count FindDevice() {
  return RxSector();
}
// The probe of a job, which reads block 0 whole right after: one reading.
constexpr Count Probe() {
  return SectorCommand();
}
constexpr Count FormatMedia() {
  return 3 * kCommandByte + 2 + kHandshake + 3 + 20 + 1;
}

// The worst a verified block write can take and still be one block: every handshake answered
// only at its last poll (32768 status reads), the read-back differing every time, so 8
// attempts of a write and its read-back, each followed by a 250 ms pause.
inline constexpr Count kHandshakePolls = 0x8000;
inline constexpr Count kAttempts = 8;
inline constexpr Count kRetryPauseMs = 250;
constexpr Count WorstTxBlock(int sectorsPerBlock) {
  return kAttempts * 2 * BlockCommandPolled(sectorsPerBlock, kHandshakePolls);
}
constexpr Count WorstTxBlockPauseMs() {
  return kAttempts * kRetryPauseMs;
}

// Header-block sectors the directory reader reads for an entry of dataBlocks data blocks: the
// list is header, info, the data blocks, then a zero end word, 256 words a sector; a list that
// fills the whole block has no end word.
constexpr Count HeaderSectorsRead(Count dataBlocks, int sectorsPerBlock) {
  const Count endWord = 2 + dataBlocks;
  const Count sector = endWord / 256 + 1;
  return sector < sectorsPerBlock ? sector : sectorsPerBlock;
}

// An entry as the directory reader meets it.
struct StoredEntry {
  Count dataBlocks;  // named in its header block's list
  Count nameBytes;   // of its name, without the end; at most 235, as every name is stored
};

// Info-block sectors the directory reader reads for a name of nameBytes bytes: the name starts
// at offset 20 of the record that the sectors' spare areas carry, 16 bytes a sector, and its
// end (a zero byte) lies at offset 20 + nameBytes; the reader takes sectors 1 to that one.
constexpr Count InfoSectorsRead(Count nameBytes, int sectorsPerBlock) {
  const Count end = (20 + nameBytes) / 16;
  return end < sectorsPerBlock - 1 ? end : sectorsPerBlock - 1;
}

// The directory read of the given entries.
inline Count RxDirectory(const std::vector<StoredEntry>& entries, int sectorsPerBlock) {
  Count total = RxBlock(sectorsPerBlock);
  for (const StoredEntry& entry : entries) {
    total += (HeaderSectorsRead(entry.dataBlocks, sectorsPerBlock) +
              InfoSectorsRead(entry.nameBytes, sectorsPerBlock)) *
             RxSector();
  }
  return total;
}
// The directory write of changedBlocks header and info blocks, and of block 0 when its bytes
// change; readInfo of these info blocks of entries read from the player (their sector 0 read
// first).
constexpr Count TxDirectory(Count changedBlocks, bool mapChanges, int sectorsPerBlock,
                            Count readInfo = 0) {
  return readInfo * RxSector() + (changedBlocks + (mapChanges ? 1 : 0)) * TxBlock(sectorsPerBlock);
}

// Data blocks an upload writes: one more than the full blocks, so a size that is a multiple
// of the block size ends with a block that carries no data.
constexpr Count UploadBlocks(Count bytes, int sectorsPerBlock) {
  return bytes / (sectorsPerBlock * kDataBytesPerSector) + 1;
}
// Data blocks a download reads: the blocks that the size fills.
constexpr Count DownloadBlocks(Count bytes, int sectorsPerBlock) {
  const Count blockSize = sectorsPerBlock * kDataBytesPerSector;
  return (bytes + blockSize - 1) / blockSize;
}

// Whole jobs of the entry point (and of a host's rename and new order), in the standard
// geometry that every call uses. existing: the entries already on the player.
inline Count ContentsJob(const std::vector<StoredEntry>& existing) {
  return Probe() + RxDirectory(existing, kStandardSectors);
}
inline Count UploadJob(const std::vector<StoredEntry>& existing, Count fileBytes) {
  const int s = kStandardSectors;
  const Count blocks = UploadBlocks(fileBytes, s);
  return ContentsJob(existing) + blocks * TxBlock(s) + TxDirectory(2, true, s);
}
inline Count DownloadJob(const std::vector<StoredEntry>& existing, Count fileBytes) {
  const int s = kStandardSectors;
  const bool fillsItsBlocks = fileBytes % (s * kDataBytesPerSector) == 0;
  return ContentsJob(existing) + RxSector() + DownloadBlocks(fileBytes, s) * RxBlock(s) +
         (fillsItsBlocks ? RxSector() : 0);
}
inline Count DeleteJob(const std::vector<StoredEntry>& existing, Count row) {
  const Count moved = static_cast<Count>(existing.size()) - 1 - row;
  return ContentsJob(existing) + TxDirectory(2 * moved, true, kStandardSectors, moved);
}
inline Count RenameJob(const std::vector<StoredEntry>& existing) {
  return ContentsJob(existing) + TxDirectory(1, false, kStandardSectors, 1);
}
// Rows firstRow to lastRow (from 0) hold other entries afterwards; the rest keep theirs.
inline Count OrderJob(const std::vector<StoredEntry>& existing, Count firstRow, Count lastRow) {
  const Count moved = lastRow - firstRow + 1;
  return ContentsJob(existing) + TxDirectory(2 * moved, false, kStandardSectors, moved);
}
inline Count InitializeJob(const std::vector<StoredEntry>& existing) {
  const int s = kStandardSectors;
  return ContentsJob(existing) + FormatMedia() + RxDirectory({}, s) + TxDirectory(0, true, s);
}
// The check of the entries' records: recordsRead data blocks, every record as it should be.
inline Count CheckJob(const std::vector<StoredEntry>& existing, Count recordsRead) {
  return ContentsJob(existing) +
         (static_cast<Count>(existing.size()) + recordsRead) * SectorCommand();
}
// The recovery scan of the blocks no entry holds (scanned of them), which finds the given
// chains of deleted files (dataBlocks long), each whole and named by its info block, read
// verified from sector 0 up to the sector that holds the end of its name.
inline Count RecoverJob(const std::vector<StoredEntry>& existing, Count scanned,
                        const std::vector<StoredEntry>& chains) {
  Count confirmed = 0;
  Count nameSectors = 0;
  for (const StoredEntry& chain : chains) {
    confirmed += chain.dataBlocks > 1 ? 2 : 1;
    nameSectors += 1 + InfoSectorsRead(chain.nameBytes, kStandardSectors);
  }
  return ContentsJob(existing) + (scanned + confirmed) * SectorCommand() + nameSectors * RxSector();
}

}  // namespace mpman::mandated
