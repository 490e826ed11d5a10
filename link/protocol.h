// The wire protocol's fixed values: what is written to the control register, which status
// high nibbles are awaited, the command bytes, and the counts of the busy waits.
#pragma once

#include <cstdint>

namespace mpman::wire {

// Control register values; no other value is ever written.
inline constexpr std::uint8_t kCtlSelect = 0x0C;   // first step of a command byte
inline constexpr std::uint8_t kCtlIdle = 0x04;     // second step; after each data phase
inline constexpr std::uint8_t kCtlPhase = 0x00;    // start of a data phase; between strobes
inline constexpr std::uint8_t kCtlWrite = 0x02;    // write strobe
inline constexpr std::uint8_t kCtlReadStb = 0x21;  // read strobe, data lines as input
inline constexpr std::uint8_t kCtlRead = 0x20;     // data lines as input; read them here

// Awaited status high nibbles.
inline constexpr int kStatusMask = 0xF0;
inline constexpr int kStatusReady = 0xB0;      // before every sector's data phase
inline constexpr int kStatusNext = 0x30;       // after a sector that is not the last
inline constexpr int kStatusDone = 0x70;       // after the last sector; format complete
inline constexpr int kStatusFormatAck = 0xF0;  // after the format command's 0xFF

// Command bytes.
inline constexpr std::uint8_t kCmdStart = 0x05;
inline constexpr std::uint8_t kCmdEnd = 0x04;
inline constexpr std::uint8_t kOpReadSector = 0x45;   // 'E'
inline constexpr std::uint8_t kOpReadBlock = 0x47;    // 'G'
inline constexpr std::uint8_t kOpWriteBlock = 0x4A;   // 'J'
inline constexpr std::uint8_t kOpFormat = 0x43;       // 'C'
inline constexpr std::uint8_t kOpFormatLarge = 0x63;  // 'c'
inline constexpr std::uint8_t kFormatGo = 0xFF;

// Closing bytes put on the data lines after a data phase.
inline constexpr std::uint8_t kAfterWrite = 0x00;
inline constexpr std::uint8_t kAfterRead = 0x04;

// Busy-wait counts.
inline constexpr int kSettleReads = 20;       // first run of a command byte's settle reads
inline constexpr int kSettleMoreReads = 100;  // second run
inline constexpr int kHandshakePolls = 0x8000;
inline constexpr int kAttempts = 8;
inline constexpr std::uint64_t kRetryPauseMs = 250;

}  // namespace mpman::wire
