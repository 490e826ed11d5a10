// The link's operations: everything that moves bytes over the cable, from one register access
// up to a verified block, the probe and the media format. Each works with the link object's
// port numbers, geometry, port seam and clock alone, and reports a failure as its status
// (link/link_status.h), storing nothing: the record (device/mpman_device.h, LinkResult) turns
// a status into its error state.
//
// Block numbers here are physical (blockOffset added). Verified operations make two
// transfers and compare them byte for byte, up to 8 attempts with a 250 ms pause after each
// failed one.
#pragma once

#include <cstdint>

#include "base/progress.h"
#include "base/window_ref.h"
#include "link/link_status.h"
#include "link/port_link.h"

namespace mpman {

// --- Registers and framing ---------------------------------------------------------------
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
// The 8-bit additive sum of length bytes; 0 for a null pointer or a length of 0 or less.
std::uint8_t Checksum(const std::uint8_t* bytes, int length);

// --- Sectors and blocks ------------------------------------------------------------------
// One sector: 512 data bytes (never null) and 16 spare bytes (or null). Raw: kNoHandshake
// when it fails; RxSector (verified) and RxSectorOnce: kSectorRetries.
LinkStatus RxSectorRaw(PortLink& link, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                       int sector);
LinkStatus RxSector(PortLink& link, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                    int sector);
// One reading of a sector, not compared with a second one: up to 8 attempts, a pause after
// each raw read that fails. For the read-only scans, which read a sector again where what it
// holds decides something (a finding, a file listed or copied).
LinkStatus RxSectorOnce(PortLink& link, std::uint8_t* data, std::uint8_t* spare, unsigned block,
                        int sector);
// The probe: a verified read of sector 0 of the first block (kDeviceNotFound when it fails).
LinkStatus FindDevice(PortLink& link);
// The probe where the job reads block 0 whole and verified right after it, as every job of a
// session does: one reading of sector 0 (as RxSectorOnce), whose bytes nothing uses; only the
// answer counts. kDeviceNotFound when it fails.
LinkStatus FindDeviceOnce(PortLink& link);
// One block: blockSize data bytes; spare as allSpares says (16 bytes of sector 0, or 16 per
// sector), or null. Raw: kNoHandshake when it fails; verified: kTxRetries, kRxRetries.
LinkStatus TxBlockRaw(PortLink& link, const std::uint8_t* data, const std::uint8_t* spare,
                      int allSpares, unsigned block);
LinkStatus RxBlockRaw(PortLink& link, std::uint8_t* data, std::uint8_t* spare, int allSpares,
                      unsigned block);
LinkStatus TxBlock(PortLink& link, const std::uint8_t* data, const std::uint8_t* spare,
                   int allSpares, unsigned block);
LinkStatus RxBlock(PortLink& link, std::uint8_t* data, std::uint8_t* spare, int allSpares,
                   unsigned block);

// --- Format ------------------------------------------------------------------------------
// The player formats its memory; the wait (up to 40 s of calendar time) is reported to
// progress, shown in window, and ends when it cancels (kFormatCancelled). kFormatRefused when
// the player does not acknowledge the command, kFormatTimedOut when the wait runs out.
LinkStatus FormatMedia(PortLink& link, Progress& progress, WindowRef window);

}  // namespace mpman
