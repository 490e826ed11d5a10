// Reading a chain that a RecoveryScan found back into a PC file.
//
// The blocks are read as a download reads them, each with RxBlock (read twice and compared),
// here with sector 0's spare bytes too: they must still be the record the scan found, or the
// block has been written since and its bytes belong to another file. Each block gives the
// bytes its record says it holds; the rest of a file's last block must be the upload's zero
// fill, or the block was left half written. Nothing is written to the player.
#pragma once

#include <cstdio>

#include "device/mpman_device.h"
#include "device/recovery_scan.h"

namespace mpman {

// Writes the file data of chain (from scan) to file, block after block. Returns 1 when every
// block of the chain was written; 0 with the error stored in device otherwise: code 7 when a
// block cannot be read, 8 when a block changed since the scan or its last block holds more
// than its data, 16 when writing to file fails, 17 when the user cancelled. The progress
// goes to device's progress, shown in window, as for a download. The file is left open;
// what it holds after a failure is incomplete.
int RecoverChain(MPManDevice& device, const RecoveryScan& scan, const RecoveredChain& chain,
                 std::FILE* file, WindowRef window);

}  // namespace mpman
