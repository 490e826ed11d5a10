// The link's operations on a record: everything that moves bytes over the cable, from one
// register access up to a verified block, the probe and the media format. Each works with
// the record's port numbers, geometry, port seam and clock, and stores its failures in the
// record's error state (device/errors.h). The record's members of the same names
// (device/mpman_device.h) forward here, for device/, which sees of link/ only the port seam.
//
// Block numbers here are physical (blockOffset added). Verified operations make two
// transfers and compare them byte for byte, up to 8 attempts with a 250 ms pause after each
// failed one.
#pragma once

#include <cstdint>

#include "base/window_ref.h"
#include "device/mpman_device.h"
#include "link/port_link.h"

namespace mpman {

// --- Registers and framing ---------------------------------------------------------------
// These need only the link's part of the record: its port seam, registers and clock.
std::uint8_t InStatus(PortLink& link);
std::uint8_t InData(PortLink& link);
void OutData(PortLink& link, std::uint8_t value);
void OutControl(PortLink& link, std::uint8_t value);
// A command byte: control 0x0C, the byte, control 0x04, then the settle reads.
void SendCommandByte(PortLink& link, std::uint8_t value);
// One write strobe of a data phase, and one read strobe.
void TxDataByte(PortLink& link, std::uint8_t value);
std::uint8_t RxDataByte(PortLink& link);
// Polls the status until its high nibble is expected: 1, or 0 after 32768 reads.
int WaitStatus(PortLink& link, int expected);
// Spins 250 ms on the link's clock.
void RetryPause(PortLink& link);

// --- Sectors and blocks ------------------------------------------------------------------
// One sector: 512 data bytes (never null) and 16 spare bytes (or null).
int RxSectorRaw(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                int sector);
int RxSector(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, unsigned block,
             int sector);
// One reading of a sector, not compared with a second one: up to 8 attempts, a pause after
// each raw read that fails. For the read-only scans, which read a sector again where what it
// holds decides something (a finding, a file listed or copied).
int RxSectorOnce(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                 int sector);
// The probe: a verified read of sector 0 of the first block (code 4 when it fails).
int FindDevice(MPManDevice& device);
// The probe where the job reads block 0 whole and verified right after it, as every job of a
// session does: one reading of sector 0 (as RxSectorOnce), whose bytes nothing uses; only the
// answer counts. Code 4 when it fails.
int FindDeviceOnce(MPManDevice& device);
// One block: blockSize data bytes; spare as allSpares says (16 bytes of sector 0, or 16 per
// sector), or null.
int TxBlockRaw(MPManDevice& device, const std::uint8_t* data, const std::uint8_t* spare,
               int allSpares, unsigned block);
int RxBlockRaw(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, int allSpares,
               unsigned block);
int TxBlock(MPManDevice& device, const std::uint8_t* data, const std::uint8_t* spare, int allSpares,
            unsigned block);
int RxBlock(MPManDevice& device, std::uint8_t* data, std::uint8_t* spare, int allSpares,
            unsigned block);

// --- Format ------------------------------------------------------------------------------
// The player formats its memory; the wait (up to 40 s of calendar time) is reported to the
// record's progress, shown in window, and ends when it cancels.
int FormatMedia(MPManDevice& device, WindowRef window);

}  // namespace mpman
