// MPManDevice: the record through which one call of the entry point talks to one player.
//
// It carries the link object (link/port_link.h: the port seam, the clock, the register numbers
// and the geometry), the in-memory image of the player's file system (the directory value,
// device/player_directory.h) and the error state of the last failure (device/error_state.h). The
// device operations are members: those that can fail return 1 or 0 and, as a rule, leave a code and
// a message (device/errors.h) stored with SetError. No operation throws or allocates per block.
//
// Block numbers inside the record never include blockOffset; callers of the link add it.
//
// The layers around it work on the record with their own free functions:
//   link/      framing, handshakes, sector and block transfers, format, on the link object
//              alone (link/link_operations.h); each returns a LinkStatus, which LinkResult
//              turns into the record's 1 / 0 and error state
//   transfer/  file upload and download (transfer/file_transfer.h)
#pragma once

#include <cstdint>

#include "base/progress.h"
#include "base/window_ref.h"
#include "device/error_state.h"
#include "device/player_directory.h"
#include "link/link_status.h"
#include "link/port_link.h"

namespace mpman {

class PortIo;
class Clock;
class DirectoryReadHook;

// The record is the composition of the directory value (device/player_directory.h: the
// directory part, what the player holds of it, the read's treatment of a word off the table),
// the error state (device/error_state.h) and the link object (link/port_link.h), with the
// progress its long operations report to. The directory value and the error state are bases,
// so that their fields and members read as the record's own (device.entries, SetError); the
// link is reached by name (device.link), as its operations take it alone.
struct MPManDevice : PlayerDirectory, ErrorState {
  PortLink link;  // the port's registers and the geometry, the link's (link/port_link.h)

  // The transfers and the format report to progress, which is never null; not owned. The
  // port and the clock are the link's (link.port, link.clock): without a port, Setup fails;
  // every wait of the link reads the clock, which must be bound before.
  Progress* progress = &NoProgress();

  // --- Record ----------------------------------------------------------------------------
  // Binds the port backend, the clock and the progress (null: NoProgress()) used by every
  // later operation, and forgets what the player's directory blocks hold.
  void Attach(PortIo* portIo, Clock* clockSource, Progress* progressSink = nullptr);
  // Standard geometry; tables, entries, counters, ports and error state are left alone.
  MPManDevice& Reset();
  // Ends any earlier use of the port, sets the register numbers, clears the error state,
  // forgets what the player's directory blocks hold, and claims the port; 0 when the backend
  // cannot reach it (or there is no backend).
  int Setup(std::int32_t base);
  // Non-zero selects the large geometry.
  void SetGeometry(std::int32_t large);
  void Release();

  std::int32_t GetBlockSize() const { return link.blockSize; }

  // --- Link results ----------------------------------------------------------------------
  // 1 when status is ok. Otherwise 0, with the failures that the record words stored: the
  // probe's code 4, the verified block write's 6 and read's 7; the others (a raw transfer's
  // handshake, a sector read's retries, the format) store nothing, and their callers word
  // them where they must.
  int LinkResult(LinkStatus status);
  // Media format with time-based progress in window (through progress). What the directory
  // blocks held is forgotten before the player is told to format. Stores no error.
  int Format(WindowRef window);

  // --- Directory -------------------------------------------------------------------------
  // Also notes each entry's fault (device/entry_fault.h) and keeps its list as stored
  // (DirEntry::list); fails only where the reader must.
  // The hook, when given, sees the stored map and the listed blocks as they are read.
  // A data block the stored map marks used that no list names stays in use in blockMap
  // (layout::HeldValue): no upload takes it, and the next TxDirectory keeps it marked used,
  // since it may hold a file whose row was lost or torn.
  int RxDirectory();
  int RxDirectory(DirectoryReadHook* hook);
  // Format, then RxDirectory; 1 only when both succeed.
  int Initialize(WindowRef window);
  // Writes the header and info blocks that differ from what `onPlayer` says the player holds
  // (all of them when it knows nothing), then block 0 when it differs; `onPlayer` then holds
  // what was written, or nothing when the write failed or was refused.
  int TxDirectory();
  // The first entry of that name (code 9 when there is none), deleted as DeleteEntryAt does.
  int DeleteEntry(const char* name);
  // Deletes the entry at position (code 10 for a position that holds none) and closes the gap.
  // A sound entry frees its list and lowers the counters by its blockCount; an unsound one
  // frees only the blocks of its list that no other entry's list holds, and counts those.
  int DeleteEntryAt(std::int32_t position);
  int DeleteAllEntries();
  int ReorderEntries(const std::uint32_t* positions, std::uint32_t count);
};

}  // namespace mpman
