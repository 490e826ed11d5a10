// The player simulator: a PortIo that behaves as an MPMan player on the far side of the cable,
// with its flash kept in memory and loaded from / saved to an image file.
//
// Wire behaviour. A command byte is the data register's value when the control register goes
// from 0x0C to 0x04. A command is 0x05, an operation byte, its parameters and 0x04:
//   0x45 block-high block-low sector   read one sector
//   0x47 block-high block-low          read one block
//   0x4A block-high block-low          write one block
//   0x43 / 0x63                        format (standard / large geometry)
// Block numbers on the wire are physical: image block i is block base + i (base 0 in the
// standard geometry, 0x3000 in the large). For each sector the PC writes control 0x00 and the
// player answers 0xB_ ; then 528 bytes (512 data, 16 spare) move, out on read strobes
// (control 0x21, 0x20, then a data read) or in on write strobes (data, control 0x02, 0x00);
// control 0x04 ends the sector, and the player answers 0x3_ when more sectors of the block
// follow, 0x7_ after the last one. The format: header, control 0x00, data 0xFF; the player
// answers 0xF_; the PC frames the byte 0x05; the player formats and, after the format's
// duration, answers 0x7_. Every status the player shows has the low nibble 0x7; between
// commands it shows kIdleStatus, which matches none of the awaited high nibbles. An answer
// stays on the status lines until the player moves on: 0xB_ through the sector's data phase,
// every other answer until the PC's next control write that changes the control lines.
// Written sectors are stored as they arrive (plain overwrite, no erase modelled). The format
// erases everything and writes block 0 as a fresh image has it, keeping the player's bad
// blocks (those of the options and those a loaded image's map marks) and its spare word (a
// loaded image's, else the options').
//
// Image file: raw, block after block, sector after sector; each sector is 512 data bytes then
// 16 spare bytes. The block count follows from the file size, which must be a whole number of
// blocks (528 * sectors-per-block bytes each) of the geometry chosen by the options. A missing
// image is created, and saved at once, as a freshly formatted player with the options' block
// count, bad blocks and spare word. Close() saves when the flash changed.
//
// Option string, after the image path: "IMAGE[,name=value...]", for example
//   sim:player.img,blocks=8192,bad=700+701,seed=7
// The "sim:" prefix is accepted and dropped; the path runs to the first comma (an empty path
// keeps the flash in memory only). Numbers are decimal or 0x-hex. Options:
//   blocks=N           block count of a new image, 1 to 8192 (default 4096)
//   large=0|1          geometry: 0 standard (16 sectors a block, base 0), 1 large (32 sectors,
//   geometry=standard|large   base 0x3000); both names set the same thing
//   bad=A+B+C          bad blocks of a new image, kept bad by every format; image block
//                      numbers below the block count
//   spare=N            the map block's spare word of a new image, 0 to 0xFFFF
//   busy=N             status reads that show kIdleStatus before each answer is shown
//   format=N           seconds a format takes, on the clock given to SetClock (default the
//                      system clock; never read when N is 0)
//   absent=0|1         no player: commands are heard, nothing is ever answered, data reads 0xFF
//   seed=N             seed of the faults below
//   flip=P             probability, per data byte read, that one bit of it arrives flipped
//   wfault=P           probability, per block write, that one byte of the block is stored wrong
//   hsstop=N           the first N commands are answered, every later one never is
//   failcmd=N          command N (counting accepted commands from 1) gets no answer at its
//                      first handshake, once: the PC's next attempt is answered as usual
//   failfrom=N         command N and every later one get no answer (the same as hsstop=N-1)
//   powercut=N         after N register accesses the player is dead: no answer, nothing stored
//   wlost=B            every write of image block B is stored whole, but the answer after its
//                      last sector never comes: the PC sees the write fail although the flash
//                      holds the block; every other command is answered
//   wfail=B            from the first write of image block B on, no block write is stored or
//                      answered; reads are answered as usual (a flash that stopped taking writes)
//   wcut=B             the power is cut at the first write of image block B: nothing of it is
//                      stored, and no command is answered afterwards
//   rwrong=B           the first read of image block B's sector 0 (a sector or a block
//                      command) delivers one byte wrong, its lowest bit flipped: a glitch on
//                      the wire, once; the flash keeps the right byte, and every later read
//                      of it is right. The byte is rwrongat=N of the sector's 528 (512 data,
//                      then 16 spare), default 525: the low byte of a data block's count of
//                      bytes in its record
// Unknown or malformed options are an error that names the option.
//
// Strictness: every access that breaks the protocol is a violation with a readable line: a
// strobe outside a data phase or beyond a sector's 528 bytes, an operation byte not in the
// table, a malformed command, a block or sector outside the image, a format command of the
// other geometry, a control value other than 0x0C, 0x04, 0x00, 0x02, 0x21 and 0x20, a data
// phase abandoned while the player was answering, moving on without reading the status at all,
// access to ports other than base to base + 2, fewer than 120 status reads after a framed
// command byte (20 after the 0x05 that starts a format) before the next control write, a
// read sector not closed by 0x04 on the data lines before the status is polled, a written
// sector whose control 0x04 does not follow a 0x00 on the data lines, and a format whose 0xFF
// comes before its control 0x00. A write that only switches the data direction between 0x00
// and 0x20 changes none of the player's lines and is not judged (through ppdev the direction
// has a control write of its own, ahead of the strobe or of the closing 0x04).
// A PC that gives up waiting for an answer the player withholds (busy, a fault, a rejected
// command) and starts a new command breaks nothing.
//
// Speed: the hot paths (a read strobe and its data read, a write strobe, a status read while no
// answer is pending) are a few branches each, allocate nothing and log nothing; the faults cost
// a count-down when they are off. Violations allocate their text only when they happen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/port_io.h"
#include "sim/image_save_hook.h"
#include "sim/sim_random.h"

namespace mpman {
class Clock;
}

namespace mpman::sim {

struct SimOptions {
  std::string image;             // path of the image file; empty: in memory only, never saved
  int blocks = 4096;             // block count of a new image
  bool large = false;            // large geometry: 32 sectors a block, base block 0x3000
  std::vector<int> bad;          // bad blocks of a new image (image block numbers)
  std::uint16_t spareWord = 0;   // the map block's spare word of a new image
  int busyReads = 0;             // status reads that show busy before each answer
  int formatSeconds = 0;         // seconds a format takes (SimPlayer::SetClock)
  bool absent = false;           // nothing ever answers
  std::uint64_t seed = 1;        // seed of every fault below
  double readFlip = 0;           // probability of one bit flip per data byte read
  double writeFault = 0;         // probability that a block write stores one wrong byte
  long handshakeStopAfter = -1;  // after N commands no handshake comes any more; -1 never
  long failCommand = 0;          // command N (from 1) is not answered, once; 0 never
  long failFromCommand = 0;      // command N (from 1) and every later one are not; 0 never
  long powerCutAfter = -1;       // after N register accesses nothing answers or is stored
  int lostAnswerBlock = -1;      // writes of this image block are stored, their answer lost
  int failWritesFrom = -1;       // from the first write of this block on, no write is taken
  int cutAtWrite = -1;           // the first write of this block cuts the power
  int wrongReadBlock = -1;       // the first read of this block's sector 0 has a wrong byte
  int wrongReadAt = 525;         // which of the sector's 528 bytes
  // Set by a host, never parsed: its part in every save (sim/image_save_hook.h), not owned.
  ImageSaveHook* saveHook = nullptr;
};

// Parses "IMAGE[,name=value...]" (with or without the "sim:" prefix) into options, starting
// from the defaults. Returns false and sets error, naming the offending option, when the
// string is not valid.
bool ParseSimOptions(const std::string& text, SimOptions* options, std::string* error);

// What the status register shows between commands and while the player is busy.
inline constexpr std::uint8_t kIdleStatus = 0x07;

class SimPlayer final : public PortIo {
 public:
  // Loads options.image, or creates a freshly formatted one when it does not exist. Returns
  // null and sets error when the options are out of range, or the image cannot be read or
  // written or has a size that is no whole number of blocks.
  static std::unique_ptr<SimPlayer> Create(const SimOptions& options, std::string* error);
  // Does not save: changes reach the image through Close() or Save() only, so that a test may
  // remove its image file before the player goes.
  ~SimPlayer() override;

  // PortIo. The registers are base (data), base + 1 (status), base + 2 (control); base is
  // 0x378 until the first Open. Close() saves the image when it changed (see saveError()) and
  // puts the player back between commands; it may be opened again afterwards. Fault counters
  // (register accesses, commands) run on across Close and Open.
  int Open(int base) override;
  void Close() override;
  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // Writes the image atomically (temporary file, then rename). Returns false with error; true
  // without writing anything when there is no image path.
  bool Save(std::string* error);
  // The error of the last failed save at Close, or "".
  const std::string& saveError() const { return saveError_; }

  // The clock that times a format (options.formatSeconds); not owned.
  void SetClock(Clock* clock) { clock_ = clock; }

  // Flash access for tests, by image block number.
  int blockCount() const { return blocks_; }
  int sectorsPerBlock() const { return sectorsPerBlock_; }
  int blockBase() const { return blockBase_; }
  std::uint8_t* SectorData(int block, int sector);   // 512 bytes
  std::uint8_t* SectorSpare(int block, int sector);  // 16 bytes

  // Protocol violations seen so far, one readable line each; the list keeps the first
  // kMaxViolationTexts, violationCount() counts them all.
  static constexpr std::size_t kMaxViolationTexts = 64;
  const std::vector<std::string>& violations() const { return violations_; }
  std::uint64_t violationCount() const { return violationCount_; }
  // Register accesses seen so far, and commands accepted (header complete and well formed).
  std::uint64_t accessCount() const { return accesses_; }
  std::uint64_t commandCount() const { return commands_; }
  bool powerCut() const { return accesses_ > cutAfter_; }

  // The faults injected so far: read bytes that arrived with a flipped bit (flip, rwrong),
  // block writes that
  // stored a wrong byte, commands left unanswered (hsstop, failcmd, failfrom, wlost, wfail,
  // wcut), and whether the power was cut.
  struct FaultCounts {
    std::uint64_t flippedReads = 0;
    std::uint64_t wrongWrites = 0;
    std::uint64_t unanswered = 0;
    bool powerCut = false;
    std::uint64_t Total() const { return flippedReads + wrongWrites + unanswered + powerCut; }
  };
  FaultCounts faults() const {
    FaultCounts f = faults_;
    f.powerCut = powerCut();
    return f;
  }

 private:
  enum class Phase : std::uint8_t {
    kIdle,         // between commands
    kHeaderOp,     // 0x05 heard; the operation byte comes next
    kHeaderParam,  // parameter bytes come next
    kHeaderEnd,    // the closing 0x04 comes next
    kAccepted,     // command accepted; waiting for control 0x00 of the first sector
    kAwaitReady,   // control 0x00 heard; 0xB_ is being answered
    kReadData,     // sector bytes go out on read strobes
    kWriteData,    // sector bytes come in on write strobes
    kSectorDone,   // control 0x04 after a sector; 0x3_ / 0x7_ is being answered
    kFormatStart,  // format header accepted; waiting for control 0x00 and data 0xFF
    kFormatAck,    // 0xFF heard; 0xF_ is being answered, then the framed 0x05 comes
    kFormatBusy,   // formatting; 0x7_ is answered when the format's time is over
    kSilent,       // nothing is answered until the next command
  };

  SimPlayer() = default;

  std::uint8_t StatusSlow();
  std::uint8_t InOther(std::uint16_t port);
  void ControlSlow(std::uint8_t previous, std::uint8_t value);
  void FrameStart();
  void CommandByte(std::uint8_t value);
  void AcceptCommand();
  void StartSector();
  void EndSector();
  void CloseRead(std::uint8_t value);
  void CheckSettle();
  void CheckFormatGo();
  void StartFormat();
  void Answer(std::uint8_t status);
  void ResetLink();
  void DeadOut(std::uint16_t port, std::uint8_t value);
  std::uint8_t DeadIn(std::uint16_t port);
  std::uint8_t FlipBit(std::uint8_t value);
  void Violation(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  const char* CommandName();  // the current command, for violation texts

  // What every register access touches, together at the start of the object: the access
  // count and the power cut it is held against, the read strobe's byte and its flip count,
  // the status read's fields. (Spread over the object they cost the hot paths a few percent.)
  std::uint64_t accesses_ = 0;
  std::uint64_t cutAfter_ = ~0ull;  // accesses before the power cut
  std::uint64_t flipIn_ = ~0ull;    // data bytes read until the next flip
  std::uint64_t statusReads_ = 0;
  std::uint8_t* pos_ = nullptr;        // next byte of the current sector in flash
  std::uint8_t* sectorEnd_ = nullptr;  // end of the current sector

  // Registers as the PC last wrote them, and what the player drives.
  unsigned base_ = 0x378;
  std::uint8_t control_ = 0xFF;  // no value yet
  std::uint8_t data_ = 0xFF;
  std::uint8_t out_ = 0xFF;  // the byte on the data lines in a read phase
  std::uint8_t status_ = kIdleStatus;

  // Protocol state.
  Phase phase_ = Phase::kIdle;
  bool pending_ = false;     // an answer is due; status reads take the slow path
  bool shown_ = false;       // the answer of kSectorDone / kFormatAck has been read
  std::uint8_t answer_ = 0;  // the status shown once busyLeft_ has run out
  int busyLeft_ = 0;
  std::uint64_t polls_ = 0;  // status reads since the answer became due
  std::uint8_t op_ = 0;
  std::uint8_t params_[3] = {};
  int paramCount_ = 0;
  int paramsLeft_ = 0;
  unsigned wireBlock_ = 0;  // as the command named it
  int sector_ = 0;          // current sector within the command's block
  int sectorsLeft_ = 0;
  std::uint8_t* blockStart_ = nullptr;
  long long wrongByte_ = -1;  // offset in the block a faulty write stores wrong
  std::int64_t formatStart_ = 0;
  char commandText_[48] = {};

  // What the PC still owes around the data: settle reads, closing bytes.
  bool closeDue_ = false;         // a read sector ended; 0x04 on the data lines comes next
  bool dataSinceStrobe_ = false;  // the data register was written after the last strobe
  std::uint8_t settleByte_ = 0;   // the last framed command byte
  int settleNeeded_ = 0;          // status reads it still needs before the next control write
  std::uint64_t settleFrom_ = 0;  // statusReads_ when it was framed

  // Flash.
  std::vector<std::uint8_t> flash_;
  std::vector<std::uint8_t> badFlags_;
  std::string image_;
  std::string saveError_;
  ImageSaveHook* saveHook_ = nullptr;
  int blocks_ = 0;
  int sectorsPerBlock_ = 16;
  int blockBase_ = 0;
  std::uint16_t spareWord_ = 0;
  bool large_ = false;
  bool dirty_ = false;

  // Behaviour and faults.
  Clock* clock_ = nullptr;
  int busyReads_ = 0;
  int formatSeconds_ = 0;
  bool absent_ = false;
  SimRandom random_;
  double readFlip_ = 0;
  double writeFault_ = 0;
  std::uint64_t silentAfter_ = ~0ull;  // commands answered before the handshakes stop
  std::uint64_t failOnce_ = 0;         // the one command (from 1) left unanswered; 0 none
  int lostAnswerBlock_ = -1;           // wlost's block; -1 none
  int failWritesFrom_ = -1;            // wfail's block; -1 none
  bool writesFail_ = false;            // wfail's block has been written to
  int cutAtWrite_ = -1;                // wcut's block; -1 none
  int wrongReadBlock_ = -1;            // rwrong's block; -1 none, or once it was read
  int wrongReadAt_ = 0;
  bool wrongReadDue_ = false;  // the next flip is rwrong's

  // Counters.
  std::uint64_t commands_ = 0;
  std::uint64_t violationCount_ = 0;
  std::vector<std::string> violations_;
  FaultCounts faults_;
};

}  // namespace mpman::sim
