// The simulated player's register-level state machine.
//
// In() and Out() keep the frequent cases inline (a read strobe and its data read, a write
// strobe, a status read with no answer due); everything else goes through the *Slow paths.
#include "sim/sim_player.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "base/clock.h"
#include "sim/sim_image.h"

namespace mpman::sim {
namespace {

// Answers, low nibble 0x7 like the idle status: only the high nibble carries meaning.
constexpr std::uint8_t kReadyStatus = 0xB7;
constexpr std::uint8_t kNextStatus = 0x37;
constexpr std::uint8_t kDoneStatus = 0x77;
constexpr std::uint8_t kFormatAckStatus = 0xF7;

constexpr std::uint8_t kCtlSelect = 0x0C;
constexpr std::uint8_t kCtlIdle = 0x04;
constexpr std::uint8_t kCtlPhase = 0x00;
constexpr std::uint8_t kCtlWrite = 0x02;
constexpr std::uint8_t kCtlReadStb = 0x21;
constexpr std::uint8_t kCtlRead = 0x20;

constexpr std::uint8_t kOpReadSector = 0x45;
constexpr std::uint8_t kOpReadBlock = 0x47;
constexpr std::uint8_t kOpWriteBlock = 0x4A;
constexpr std::uint8_t kOpFormat = 0x43;
constexpr std::uint8_t kOpFormatLarge = 0x63;

// Stands for "no limit" in cutAfter_ and silentAfter_: a counter compared with it does not get
// that high, so the hot paths need no separate test for a fault that is switched off.
constexpr std::uint64_t kNever = ~0ull;

// Status reads the PC makes after each framed command byte; only the first run of them after
// the byte that starts a format.
constexpr int kSettleReads = 120;
constexpr int kFormatSettleReads = 20;

// What the PC puts on the data lines when it closes a sector's data phase.
constexpr std::uint8_t kAfterRead = 0x04;
constexpr std::uint8_t kAfterWrite = 0x00;

bool IsLinkControl(std::uint8_t value) {
  switch (value) {
    case kCtlSelect:
    case kCtlIdle:
    case kCtlPhase:
    case kCtlWrite:
    case kCtlReadStb:
    case kCtlRead:
      return true;
    default:
      return false;
  }
}

bool IsFormat(std::uint8_t op) {
  return op == kOpFormat || op == kOpFormatLarge;
}

}  // namespace

// The paths In() and Out() leave for, kept out of their code so that the strobes and status
// reads stay short and together.
#if defined(__GNUC__)
#define MPMAN_SIM_SLOW_PATH __attribute__((noinline, cold))
#else
#define MPMAN_SIM_SLOW_PATH
#endif

// --- Creation, image, lifecycle ------------------------------------------------------------

std::unique_ptr<SimPlayer> SimPlayer::Create(const SimOptions& o, std::string* error) {
  // Options are checked before anything is allocated or loaded, so a refused set leaves no image
  // file behind.
  if (o.blocks < 1 || o.blocks > kMaxImageBlocks) {
    *error = "simulator option 'blocks' must be 1 to 8192, not " + std::to_string(o.blocks);
    return nullptr;
  }
  if (o.busyReads < 0 || o.formatSeconds < 0) {
    *error = "simulator options 'busy' and 'format' must not be negative";
    return nullptr;
  }
  // Written as the negation of a range test because a NaN fails both comparisons and is refused
  // here; testing for "< 0 or > 1" would let it through.
  if (!(o.readFlip >= 0 && o.readFlip <= 1) || !(o.writeFault >= 0 && o.writeFault <= 1)) {
    *error = "simulator options 'flip' and 'wfault' must be probabilities from 0 to 1";
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<SimPlayer> p(new SimPlayer());
  p->large_ = o.large;
  p->sectorsPerBlock_ = o.large ? 32 : 16;
  p->blockBase_ = o.large ? 0x3000 : 0;
  p->image_ = o.image;
  p->saveHook_ = o.saveHook;
  const std::size_t blockBytes = static_cast<std::size_t>(p->sectorsPerBlock_) * kSectorBytes;

  // An empty path counts as a missing image, which leads to a freshly formatted flash that lives
  // in memory only.
  const LoadResult loaded = o.image.empty()
                                ? LoadResult::kMissing
                                : LoadImage(o.image, p->sectorsPerBlock_, &p->flash_, error);
  if (loaded == LoadResult::kFailed) return nullptr;
  // A loaded image overrides the 'blocks' option: its size decides. With 16 sectors of 528 bytes a
  // block takes 8448 bytes, so a file of 8,650,752 bytes gives 1024 blocks. The checks of block
  // numbers below need this final count and therefore come after the load.
  p->blocks_ =
      loaded == LoadResult::kLoaded ? static_cast<int>(p->flash_.size() / blockBytes) : o.blocks;
  p->badFlags_.assign(static_cast<std::size_t>(p->blocks_), 0);
  for (int b : o.bad) {
    if (b < 0 || b >= p->blocks_) {
      *error = "simulator option 'bad': block " + std::to_string(b) +
               " is not below the block count " + std::to_string(p->blocks_);
      return nullptr;
    }
    p->badFlags_[static_cast<std::size_t>(b)] = 1;
  }
  // Only the upper bound is checked, because a negative number means that the fault is off.
  const std::pair<const char*, int> writeFaults[] = {{"wlost", o.lostAnswerBlock},
                                                     {"wfail", o.failWritesFrom},
                                                     {"wcut", o.cutAtWrite},
                                                     {"rwrong", o.wrongReadBlock}};
  for (const auto& [name, block] : writeFaults) {
    if (block >= p->blocks_) {
      *error = std::string("simulator option '") + name + "': block " + std::to_string(block) +
               " is not below the block count " + std::to_string(p->blocks_);
      return nullptr;
    }
  }
  if (loaded == LoadResult::kLoaded) {
    // The player knows its bad blocks; the map it wrote last tells them.
    for (int b : BadBlocksOfMap(p->flash_.data(), p->blocks_, p->sectorsPerBlock_)) {
      // Adds to the flags set from the 'bad' option, so a loaded image ends up with the union of
      // both sets.
      p->badFlags_[static_cast<std::size_t>(b)] = 1;
    }
    const std::uint8_t* spare = p->SectorSpare(0, 0);
    // The spare word lies high byte first in the spare area of block 0, sector 0: bytes 0x12 0x34
    // give 0x1234. It is kept because a later format writes it again.
    p->spareWord_ = static_cast<std::uint16_t>(spare[0] << 8 | spare[1]);
  } else {
    p->spareWord_ = o.spareWord;
    p->flash_.assign(blockBytes * static_cast<std::size_t>(p->blocks_), 0);
    FormatFlash(p->flash_.data(), p->blocks_, p->sectorsPerBlock_, p->badFlags_, p->spareWord_);
    if (!o.image.empty() && !SaveImage(o.image, p->flash_, o.saveHook, error)) return nullptr;
  }

  p->clock_ = &SystemClock();
  p->busyReads_ = o.busyReads;
  p->formatSeconds_ = o.formatSeconds;
  p->absent_ = o.absent;
  // The seed must be in place before the first Gap() below, or the first flip would not depend on
  // it.
  p->random_ = SimRandom(o.seed);
  p->readFlip_ = o.readFlip;
  p->writeFault_ = o.writeFault;
  p->flipIn_ = p->random_.Gap(o.readFlip);
  p->silentAfter_ =
      o.handshakeStopAfter < 0 ? kNever : static_cast<std::uint64_t>(o.handshakeStopAfter);
  if (o.failFromCommand > 0) {
    // failfrom=5 becomes a limit of 4: commands 1 to 4 find commands_ at 0 to 3 and are answered,
    // command 5 finds it at 4 and is not. When hsstop is set too, the earlier stop wins.
    p->silentAfter_ = std::min(p->silentAfter_, static_cast<std::uint64_t>(o.failFromCommand - 1));
  }
  // 0 can stand for "none" because AcceptCommand compares this with commands_ + 1, which starts at
  // 1.
  p->failOnce_ = o.failCommand > 0 ? static_cast<std::uint64_t>(o.failCommand) : 0;
  p->cutAfter_ = o.powerCutAfter < 0 ? kNever : static_cast<std::uint64_t>(o.powerCutAfter);
  p->lostAnswerBlock_ = o.lostAnswerBlock;
  p->failWritesFrom_ = o.failWritesFrom;
  p->cutAtWrite_ = o.cutAtWrite;
  p->wrongReadBlock_ = o.wrongReadBlock;
  p->wrongReadAt_ = o.wrongReadAt;
  return p;
}

SimPlayer::~SimPlayer() = default;

int SimPlayer::Open(int base) {
  // The control register is base + 2, so 0xFFFD is the highest base whose three ports still fit in
  // 16 bits.
  if (base < 0 || base > 0xFFFD) return 0;
  base_ = static_cast<unsigned>(base);
  ResetLink();
  return 1;
}

// Save clears dirty_ only on success, so after a failed save the next Close tries again. A Close
// with nothing to save leaves saveError_ as it was.
void SimPlayer::Close() {
  if (dirty_) {
    std::string error;
    saveError_ = Save(&error) ? std::string() : error;
  }
  ResetLink();
}

bool SimPlayer::Save(std::string* error) {
  if (image_.empty()) return true;
  if (!SaveImage(image_, flash_, saveHook_, error)) return false;
  dirty_ = false;
  return true;
}

// Resets the link only. Flash, access and command counts, violations and the state of the faults
// stay, so a limit such as powercut=N keeps counting over a reopen. The 0xFF in control_ equals
// none of the link's control values, so the first legal control write counts as a change.
void SimPlayer::ResetLink() {
  control_ = 0xFF;
  data_ = 0xFF;
  out_ = 0xFF;
  status_ = kIdleStatus;
  phase_ = Phase::kIdle;
  pending_ = false;
  shown_ = false;
  closeDue_ = false;
  settleNeeded_ = 0;
}

// The returned pointer leads into flash_ itself, so a write through it changes the player's
// contents, but it does not set dirty_; Close alone will not save such a change.
std::uint8_t* SimPlayer::SectorData(int block, int sector) {
  if (block < 0 || block >= blocks_ || sector < 0 || sector >= sectorsPerBlock_) return nullptr;
  return flash_.data() + SectorOffset(block, sector, sectorsPerBlock_);
}

std::uint8_t* SimPlayer::SectorSpare(int block, int sector) {
  std::uint8_t* data = SectorData(block, sector);
  return data == nullptr ? nullptr : data + kSectorDataBytes;
}

// --- Register access: the hot paths ----------------------------------------------------------

std::uint8_t SimPlayer::In(std::uint16_t port) {
  // The count goes up before the test, so with powercut=10 the tenth access is still served and
  // the eleventh finds the player dead.
  if (++accesses_ > cutAfter_) return DeadIn(port);
  // The subtraction is unsigned: a port below the base wraps to a huge number and matches no
  // register, so one comparison per register is enough.
  const unsigned reg = port - base_;
  if (reg == 1) {
    ++statusReads_;
    return pending_ ? StatusSlow() : status_;
  }
  // Bit 5 of the control register turns the data lines around: when it is set the PC sees the
  // player's byte, otherwise it reads back what it last wrote.
  if (reg == 0) return (control_ & kCtlRead) != 0 ? out_ : data_;
  return InOther(port);
}

void SimPlayer::Out(std::uint16_t port, std::uint8_t value) {
  if (++accesses_ > cutAfter_) return DeadOut(port, value);
  const unsigned reg = port - base_;
  if (reg == 2) {
    // control_ is overwritten at once, so the old value has to be kept: what a write means depends
    // on the pair of values, and ControlSlow gets both.
    const std::uint8_t previous = control_;
    control_ = value;
    switch (value) {
      case kCtlReadStb:
        // The first half of a read strobe moves nothing; the byte is fetched when 0x20 follows.
        if (phase_ == Phase::kReadData) return;
        break;
      case kCtlRead:
        // At the sector's end this test fails and the strobe drops to ControlSlow, which reports
        // it, so pos_ does not run past sectorEnd_.
        if (phase_ == Phase::kReadData && previous == kCtlReadStb && pos_ != sectorEnd_) {
          std::uint8_t byte = *pos_++;
          // flipIn_ counts the bytes up to and including the next one to spoil, so 1 means this
          // byte. Only the local copy is changed; the flash keeps the right value.
          if (--flipIn_ == 0) byte = FlipBit(byte);
          out_ = byte;
          return;
        }
        break;
      case kCtlWrite:
        if (phase_ == Phase::kWriteData && previous == kCtlPhase && pos_ != sectorEnd_) {
          *pos_++ = data_;
          // Lets EndSector tell the closing 0x00 from a last data byte that happened to be 0x00:
          // data_ looks the same in both cases, but only the closing one was written after the
          // strobe.
          dataSinceStrobe_ = false;
          return;
        }
        break;
      case kCtlPhase:
        if (phase_ == Phase::kWriteData && previous == kCtlWrite) return;
        break;
      default:
        break;
    }
    ControlSlow(previous, value);
    return;
  }
  if (reg == 0) {
    data_ = value;
    dataSinceStrobe_ = true;
    // The data register matters at once in two situations only: the 0xFF that sets off a format,
    // and the first write after a read sector. Otherwise the value waits in data_ for a strobe or
    // a command frame.
    if (phase_ == Phase::kFormatStart) {
      CheckFormatGo();
    } else if (closeDue_) {
      CloseRead(value);
    }
    return;
  }
  Violation("write of 0x%02X to port 0x%03X, not one of the player's registers 0x%03X to 0x%03X",
            value, port, base_, base_ + 2);
}

// Called when flipIn_ has reached 0, so a new distance is drawn first. The flip that rwrong
// ordered spoils the lowest bit; a random one picks its bit. Both use the same countdown, so
// wrongReadDue_ tells them apart.
MPMAN_SIM_SLOW_PATH std::uint8_t SimPlayer::FlipBit(std::uint8_t value) {
  ++faults_.flippedReads;
  flipIn_ = random_.Gap(readFlip_);
  if (wrongReadDue_) {
    wrongReadDue_ = false;
    return static_cast<std::uint8_t>(value ^ 0x01);
  }
  return static_cast<std::uint8_t>(value ^ (1u << random_.Below(8)));
}

// --- Slow paths --------------------------------------------------------------------------------

MPMAN_SIM_SLOW_PATH std::uint8_t SimPlayer::InOther(std::uint16_t port) {
  if (port - base_ == 2) return control_;
  Violation("read of port 0x%03X, not one of the player's registers 0x%03X to 0x%03X", port, base_,
            base_ + 2);
  return 0xFF;
}

// After the cut the port itself still works: the control and data registers hold what the PC
// wrote; the player behind them neither answers nor stores.
MPMAN_SIM_SLOW_PATH std::uint8_t SimPlayer::DeadIn(std::uint16_t port) {
  const unsigned reg = port - base_;
  if (reg == 0) return (control_ & kCtlRead) != 0 ? 0xFF : data_;
  if (reg == 1) return kIdleStatus;
  if (reg == 2) return control_;
  return 0xFF;
}

// Neither this nor DeadIn touches phase_ or reports a violation, so whatever the PC does after the
// cut adds nothing to the list.
MPMAN_SIM_SLOW_PATH void SimPlayer::DeadOut(std::uint16_t port, std::uint8_t value) {
  const unsigned reg = port - base_;
  if (reg == 0) data_ = value;
  if (reg == 2) control_ = value;
}

// Makes an answer due without showing it: status_ goes back to idle and pending_ sends status
// reads to StatusSlow. With busy=2 the first two reads show 0x07 and the third shows the answer.
// polls_ restarts so that FrameStart can tell whether the PC looked at all.
void SimPlayer::Answer(std::uint8_t status) {
  pending_ = true;
  answer_ = status;
  busyLeft_ = busyReads_;
  polls_ = 0;
  status_ = kIdleStatus;
}

// The protocol advances when the PC reads the answer, not when the answer becomes due. Until then
// phase_ stays put, which is how a strobe or a next sector that comes too early is caught.
MPMAN_SIM_SLOW_PATH std::uint8_t SimPlayer::StatusSlow() {
  if (closeDue_) {
    closeDue_ = false;
    Violation("%s: status polled after sector %d before 0x04 was put on the data lines",
              CommandName(), sector_);
  }
  ++polls_;
  if (busyLeft_ > 0) {
    --busyLeft_;
    return status_;
  }
  // The busy reads are used up first, then the format's time counts. With format=3 and a start at
  // second 100, the answer shows from second 103 on.
  if (phase_ == Phase::kFormatBusy && formatSeconds_ > 0 &&
      clock_->CalendarSeconds() - formatStart_ < formatSeconds_) {
    return status_;
  }
  // From here In() returns status_ directly, so the answer stays visible until a control write or
  // a new Answer replaces it.
  pending_ = false;
  status_ = answer_;
  switch (phase_) {
    case Phase::kAwaitReady:
      phase_ = op_ == kOpWriteBlock ? Phase::kWriteData : Phase::kReadData;
      break;
    case Phase::kSectorDone:
      shown_ = true;
      // After the last sector the command is over, but status_ still holds the answer; the kIdle
      // case of ControlSlow or FrameStart clears it.
      if (sectorsLeft_ == 0) phase_ = Phase::kIdle;
      break;
    case Phase::kFormatAck:
      shown_ = true;
      break;
    case Phase::kFormatBusy:
      phase_ = Phase::kIdle;
      break;
    default:
      break;
  }
  return status_;
}

MPMAN_SIM_SLOW_PATH void SimPlayer::ControlSlow(std::uint8_t previous, std::uint8_t value) {
  // Bit 5 is no line: between 0x00 and 0x20 the PC only switches its data drivers, and the
  // player sees nothing. Through ppdev a direction change is a control write of its own,
  // ahead of the line change.
  if ((previous == kCtlPhase && value == kCtlRead) ||
      (previous == kCtlRead && value == kCtlPhase)) {
    return;
  }
  // Comes before the value is judged, so an illegal control value or a repeated 0x04 ends the
  // settle reads as well.
  if (settleNeeded_ > 0) CheckSettle();
  if (!IsLinkControl(value)) {
    Violation("control 0x%02X is not one of the values 0x0C, 0x04, 0x00, 0x02, 0x21, 0x20", value);
    return;
  }
  if (value == kCtlSelect) {
    // Only the change to 0x0C starts a frame; writing 0x0C again must not abandon the command a
    // second time.
    if (previous != kCtlSelect) FrameStart();
    return;
  }
  if (value == kCtlIdle && previous == kCtlSelect) {
    // The framed 0x05 that starts a format settles with the first run of reads only.
    const int settle = phase_ == Phase::kFormatAck ? kFormatSettleReads : kSettleReads;
    // The settle count is chosen above, before this call, because CommandByte moves phase_ from
    // kFormatAck to kFormatBusy and the shorter count could no longer be recognised.
    CommandByte(data_);
    settleByte_ = data_;
    settleFrom_ = statusReads_;
    settleNeeded_ = settle;
    return;
  }
  if (value == previous) return;  // the lines do not change
  // The second half of a strobe that was already counted as a violation.
  if ((value == kCtlRead && previous == kCtlReadStb && phase_ != Phase::kReadData) ||
      (value == kCtlPhase && previous == kCtlWrite && phase_ != Phase::kWriteData)) {
    return;
  }
  const bool strobe = value == kCtlReadStb || value == kCtlWrite;
  const char* strobeName = value == kCtlReadStb ? "read" : "write";
  // A case that returns has dealt with the write; one that breaks falls to the general violation
  // at the end. Changes to 0x0C, and from 0x0C to 0x04, were handled above and do not reach this
  // switch.
  switch (phase_) {
    case Phase::kIdle:
      status_ = kIdleStatus;  // a shown 0x7_ lasts until the PC's next control write
      if (strobe) {
        Violation("%s strobe outside a data phase", strobeName);
      } else if (value == kCtlPhase) {
        Violation("control 0x00 (start of a data phase) with no command");
      }
      return;
    case Phase::kSilent:
      // The PC may start the data phase of a command the player does not answer.
      if (strobe) Violation("%s strobe outside a data phase (%s)", strobeName, CommandName());
      return;
    case Phase::kHeaderOp:
    case Phase::kHeaderParam:
    case Phase::kHeaderEnd:
      Violation("control 0x%02X inside a command header", value);
      return;
    case Phase::kAccepted:
      if (value == kCtlPhase) {
        StartSector();
        return;
      }
      break;
    case Phase::kAwaitReady:
      if (strobe) {
        Violation("%s strobe before the player answered 0xB0 (%s, sector %d)", strobeName,
                  CommandName(), sector_);
        return;
      }
      break;
    case Phase::kReadData:
      if (value == kCtlIdle) {
        EndSector();
        return;
      }
      // Out() serves this pair itself while bytes remain, so arriving here means that the sector's
      // 528 bytes are used up.
      if (value == kCtlRead && previous == kCtlReadStb) {
        Violation("read strobe beyond the 528 bytes of sector %d (%s)", sector_, CommandName());
        return;
      }
      break;
    case Phase::kWriteData:
      if (value == kCtlIdle) {
        EndSector();
        return;
      }
      if (value == kCtlWrite && pos_ == sectorEnd_) {
        Violation("write strobe beyond the 528 bytes of sector %d (%s)", sector_, CommandName());
        return;
      }
      if (value == kCtlPhase) return;
      break;
    case Phase::kSectorDone:
      if (value == kCtlPhase) {
        // Once the last sector's answer is read the phase is kIdle, so shown_ in this phase
        // implies that another sector follows.
        if (shown_) {
          StartSector();
          return;
        }
        Violation(
            "control 0x00 for the next sector before the player answered 0x30 (%s, "
            "sector %d)",
            CommandName(), sector_);
        phase_ = Phase::kSilent;
        pending_ = false;
        return;
      }
      break;
    case Phase::kFormatStart:
      if (value == kCtlPhase) {
        // The header's closing 0x04 was the last command byte in data_, so a 0xFF found here was
        // written after the header and ahead of the control write, in the wrong order.
        if (data_ == 0xFF) {
          Violation("format: 0xFF was put on the data lines before control 0x00");
          phase_ = Phase::kSilent;
        }
        return;
      }
      break;
    case Phase::kFormatAck:
    case Phase::kFormatBusy:
      break;
  }
  Violation("control 0x%02X out of place (%s, sector %d)", value, CommandName(), sector_);
}

// Control 0x0C: the first step of a command byte, so a new command may be starting.
void SimPlayer::FrameStart() {
  // Decides whether 0x0C continues something or drops it. Bytes inside a header, and the frame
  // after a format's acknowledged start, return early; the other phases end in the common reset
  // below, after a violation if the PC left a command it should have finished.
  switch (phase_) {
    case Phase::kHeaderOp:
    case Phase::kHeaderParam:
    case Phase::kHeaderEnd:
    case Phase::kSilent:
      return;  // the next byte of the header, or of a command the player ignores
    case Phase::kIdle:
      break;
    case Phase::kFormatAck:
      if (shown_) {
        status_ = kIdleStatus;  // the framed 0x05 that starts the format follows
        return;
      }
      [[fallthrough]];
    default:
      if (pending_) {
        // The player had not answered yet; giving up after polling is the PC's right.
        if (polls_ == 0) {
          Violation(
              "a new command began without a status read while the player was to answer "
              "0x%02X (%s)",
              answer_ & 0xF0, CommandName());
        }
      } else if (phase_ == Phase::kReadData || phase_ == Phase::kWriteData) {
        // The count is what has already moved: with 100 bytes left between pos_ and sectorEnd_ it
        // reports 428 of 528.
        Violation("%s abandoned in sector %d after %d of 528 bytes", CommandName(), sector_,
                  kSectorBytes - static_cast<int>(sectorEnd_ - pos_));
      } else if (phase_ == Phase::kSectorDone) {
        Violation("%s abandoned after sector %d of %d", CommandName(), sector_, sectorsPerBlock_);
      } else {
        // What remains here is a command that was accepted but whose first control 0x00, or a
        // format's 0xFF, has not taken effect.
        Violation("%s abandoned before its data phase", CommandName());
      }
      break;
  }
  phase_ = Phase::kIdle;
  pending_ = false;
  closeDue_ = false;
  status_ = kIdleStatus;
  out_ = 0xFF;
}

// Control 0x0C -> 0x04: value is the command byte.
void SimPlayer::CommandByte(std::uint8_t value) {
  // A read of block 0x0123 arrives as 05 47 01 23 04. The 05 leads to kHeaderOp, 47 sets
  // paramsLeft_ to 2, 01 and 23 fill params_ and bring the phase to kHeaderEnd, and 04 calls
  // AcceptCommand. After an error in the header the phase is kSilent, so the remaining bytes raise
  // no further violations.
  switch (phase_) {
    case Phase::kIdle:
      if (value == 0x05) {
        phase_ = Phase::kHeaderOp;
      } else {
        Violation("command byte 0x%02X where a command must begin with 0x05", value);
      }
      return;
    case Phase::kHeaderOp:
      // Stored before it is checked, so that later violation texts name the operation the PC
      // really sent.
      op_ = value;
      paramCount_ = 0;
      switch (value) {
        case kOpReadSector:
          paramsLeft_ = 3;
          break;
        case kOpReadBlock:
        case kOpWriteBlock:
          paramsLeft_ = 2;
          break;
        case kOpFormat:
        case kOpFormatLarge:
          paramsLeft_ = 0;
          break;
        default:
          Violation("unknown operation byte 0x%02X", value);
          phase_ = Phase::kSilent;
          return;
      }
      phase_ = paramsLeft_ > 0 ? Phase::kHeaderParam : Phase::kHeaderEnd;
      return;
    case Phase::kHeaderParam:
      // The index stays inside params_ because paramCount_ restarts with each operation byte and
      // no operation sets paramsLeft_ above 3, the size of the array.
      params_[paramCount_++] = value;
      if (--paramsLeft_ == 0) phase_ = Phase::kHeaderEnd;
      return;
    case Phase::kHeaderEnd:
      if (value != 0x04) {
        Violation("command 0x%02X ended with 0x%02X instead of 0x04", op_, value);
        phase_ = Phase::kSilent;
        return;
      }
      AcceptCommand();
      return;
    case Phase::kSilent:
      // The rest of an ignored command is swallowed; 0x05 begins the next one.
      if (value == 0x05) phase_ = Phase::kHeaderOp;
      return;
    case Phase::kFormatAck:
      if (value == 0x05) {
        StartFormat();
      } else {
        Violation("byte 0x%02X after the format's answer 0xF0, not 0x05", value);
        phase_ = Phase::kSilent;
      }
      return;
    default:
      return;  // FrameStart has put every other phase back to idle
  }
}

void SimPlayer::AcceptCommand() {
  wireBlock_ = static_cast<unsigned>(params_[0] << 8 | params_[1]);
  sector_ = 0;
  if (IsFormat(op_)) {
    if ((op_ == kOpFormatLarge) != large_) {
      Violation("format 0x%02X sent to a player of the %s geometry", op_,
                large_ ? "large" : "standard");
      phase_ = Phase::kSilent;
      return;
    }
  } else {
    // Signed on purpose: in the large geometry 0x3005 gives block 5, while 0x0005 gives a negative
    // number and is refused instead of wrapping round.
    const long block = static_cast<long>(wireBlock_) - blockBase_;
    if (block < 0 || block >= blocks_) {
      Violation("%s: block outside the player's blocks 0x%04X to 0x%04X", CommandName(), blockBase_,
                blockBase_ + blocks_ - 1);
      phase_ = Phase::kSilent;
      return;
    }
    sectorsLeft_ = sectorsPerBlock_;
    if (op_ == kOpReadSector) {
      sector_ = params_[2];
      sectorsLeft_ = 1;
      if (sector_ >= sectorsPerBlock_) {
        Violation("%s: sector index beyond the block's %d sectors", CommandName(),
                  sectorsPerBlock_);
        phase_ = Phase::kSilent;
        return;
      }
    }
    blockStart_ = flash_.data() + SectorOffset(static_cast<int>(block), 0, sectorsPerBlock_);
    pos_ = blockStart_ + static_cast<std::size_t>(sector_) * kSectorBytes;
    // An empty range: no byte can move until StartSector puts the end 528 bytes further. pos_ then
    // runs on from sector to sector, because the sectors of a block lie one after another.
    sectorEnd_ = pos_;
  }
  // commands_ still excludes this command here. With failcmd=3 the third accepted command finds it
  // at 2, and 2 + 1 matches. Commands refused above have returned already and are not counted.
  bool answered = !absent_ && commands_ < silentAfter_ && commands_ + 1 != failOnce_;
  ++commands_;
  if (answered && op_ == kOpWriteBlock) {
    const int block = static_cast<int>(wireBlock_) - blockBase_;
    if (block == cutAtWrite_) {
      // The next access raises accesses_ above this value, so In() and Out() take their dead paths
      // from then on.
      cutAfter_ = accesses_;  // this access was the last one the player heard
      phase_ = Phase::kSilent;
      return;
    }
    // Latches: once set, writes to other blocks go unanswered too. The silent phase also keeps
    // their data strobes from reaching the flash.
    if (block == failWritesFrom_) writesFail_ = true;
    answered = !writesFail_;
  }
  if (!answered) {
    if (!absent_) ++faults_.unanswered;
    phase_ = Phase::kSilent;
    return;
  }
  if (op_ == kOpWriteBlock) {
    // Set on acceptance because Out() stores each byte straight into flash_; even a write
    // abandoned halfway has changed the image.
    dirty_ = true;
    wrongByte_ = -1;
    // Testing the probability first means no random number is drawn when wfault is off, so the
    // option does not disturb the sequence of flips for a given seed.
    if (writeFault_ > 0 && random_.Uniform() <= writeFault_) {
      // The offset covers the whole block. Offset 1000, for example, lies in sector 1 (528 to
      // 1055), and EndSector spoils that byte when sector 1 closes.
      wrongByte_ = static_cast<long long>(
          random_.Below(static_cast<std::uint64_t>(sectorsPerBlock_) * kSectorBytes));
    }
  }
  phase_ = IsFormat(op_) ? Phase::kFormatStart : Phase::kAccepted;
}

void SimPlayer::StartSector() {
  // Coming from kAccepted, sector_ already names the first sector, which need not be 0 for a
  // sector read; only a following sector adds one.
  if (phase_ == Phase::kSectorDone) ++sector_;
  phase_ = Phase::kAwaitReady;
  sectorEnd_ = pos_ + kSectorBytes;
  if (wrongReadBlock_ >= 0 && sector_ == 0 && (op_ == kOpReadSector || op_ == kOpReadBlock) &&
      static_cast<int>(wireBlock_) - blockBase_ == wrongReadBlock_) {
    // The read strobes count the flip down: this sector's byte wrongReadAt_ is the one.
    wrongReadBlock_ = -1;
    wrongReadDue_ = true;
    // With the default 525, flipIn_ becomes 526: 525 strobes bring it down to 1, and the next one,
    // which delivers the byte at index 525, brings it to 0.
    flipIn_ = static_cast<std::uint64_t>(wrongReadAt_) + 1;
  }
  Answer(kReadyStatus);
}

void SimPlayer::EndSector() {
  out_ = 0xFF;
  if (pos_ != sectorEnd_) {
    Violation("%s: sector %d ended after %d of 528 bytes", CommandName(), sector_,
              kSectorBytes - static_cast<int>(sectorEnd_ - pos_));
    // A short sector gets no answer. Bytes already received stay in the flash, since they were
    // stored strobe by strobe.
    phase_ = Phase::kSilent;
    return;
  }
  // Reported, but the sector still counts as complete and is answered.
  if (op_ == kOpWriteBlock && !(dataSinceStrobe_ && data_ == kAfterWrite)) {
    Violation("%s: sector %d closed by control 0x04 without 0x00 on the data lines first",
              CommandName(), sector_);
  }
  closeDue_ = op_ != kOpWriteBlock;
  if (op_ == kOpWriteBlock && wrongByte_ >= 0) {
    std::uint8_t* wrong = blockStart_ + wrongByte_;
    // Waits for the sector that holds the offset, and runs after its last byte has arrived, so the
    // PC's data cannot overwrite the damage. The 1 added to the random number keeps the XOR mask
    // from being 0.
    if (wrong >= sectorEnd_ - kSectorBytes && wrong < sectorEnd_) {
      *wrong = static_cast<std::uint8_t>(*wrong ^ (1 + random_.Below(255)));
      ++faults_.wrongWrites;
    }
  }
  --sectorsLeft_;
  // Checked after the count has gone down, so the earlier sectors of the block received their 0x37
  // and only the final 0x77 is withheld.
  if (op_ == kOpWriteBlock && sectorsLeft_ == 0 &&
      static_cast<int>(wireBlock_) - blockBase_ == lostAnswerBlock_) {
    // Stored, but the PC never hears so.
    ++faults_.unanswered;
    phase_ = Phase::kSilent;
    pending_ = false;
    status_ = kIdleStatus;
    return;
  }
  phase_ = Phase::kSectorDone;
  shown_ = false;
  // A sector read starts with sectorsLeft_ at 1 and goes straight to 0x77; a block of 16 sectors
  // shows 0x37 fifteen times and then 0x77.
  Answer(sectorsLeft_ > 0 ? kNextStatus : kDoneStatus);
}

// The data write that closes a read sector's data phase.
MPMAN_SIM_SLOW_PATH void SimPlayer::CloseRead(std::uint8_t value) {
  // Cleared whatever the value is, so only the first data write after the sector is judged.
  closeDue_ = false;
  if (value != kAfterRead) {
    Violation("%s: 0x%02X on the data lines after sector %d, not 0x04", CommandName(), value,
              sector_);
  }
}

// The control write that follows a framed command byte ends its settle reads.
void SimPlayer::CheckSettle() {
  const int needed = settleNeeded_;
  settleNeeded_ = 0;
  // statusReads_ counts reads of the status register whether or not an answer is due. A byte
  // framed at 1000 passes if the next control write finds 1120, and is reported at 1119.
  const std::uint64_t reads = statusReads_ - settleFrom_;
  if (reads < static_cast<std::uint64_t>(needed)) {
    Violation("command byte 0x%02X followed by %llu status reads, not the %d that settle it",
              settleByte_, static_cast<unsigned long long>(reads), needed);
  }
}

MPMAN_SIM_SLOW_PATH void SimPlayer::CheckFormatGo() {
  // Other data values are ignored and the phase stays kFormatStart, so the PC may still write 0xFF
  // afterwards.
  if (control_ != kCtlPhase || data_ != 0xFF) return;
  phase_ = Phase::kFormatAck;
  shown_ = false;
  Answer(kFormatAckStatus);
}

void SimPlayer::StartFormat() {
  // The flash is rewritten at once; the format's duration only delays the answer. A PC that gives
  // up during the wait therefore still leaves a formatted player.
  FormatFlash(flash_.data(), blocks_, sectorsPerBlock_, badFlags_, spareWord_);
  dirty_ = true;
  formatStart_ = formatSeconds_ > 0 ? clock_->CalendarSeconds() : 0;
  phase_ = Phase::kFormatBusy;
  Answer(kDoneStatus);
}

// --- Violations ------------------------------------------------------------------------------

const char* SimPlayer::CommandName() {
  switch (op_) {
    case kOpReadSector:
      std::snprintf(commandText_, sizeof commandText_, "sector read of block 0x%04X sector %u",
                    wireBlock_, params_[2]);
      break;
    case kOpReadBlock:
      std::snprintf(commandText_, sizeof commandText_, "block read of block 0x%04X", wireBlock_);
      break;
    case kOpWriteBlock:
      std::snprintf(commandText_, sizeof commandText_, "block write of block 0x%04X", wireBlock_);
      break;
    default:
      std::snprintf(commandText_, sizeof commandText_, "command 0x%02X", op_);
      break;
  }
  return commandText_;
}

void SimPlayer::Violation(const char* format, ...) {
  ++violationCount_;
  // The counter has already gone up, so violationCount() stays exact after the list is full, and
  // no text is formatted or allocated any more.
  if (violations_.size() >= kMaxViolationTexts) return;
  char text[256];
  // The prefix takes at most 29 characters even with a 20-digit count, so lead stays well below
  // the 256 bytes; a longer message is cut off by vsnprintf.
  const int lead =
      std::snprintf(text, sizeof text, "access %llu: ", static_cast<unsigned long long>(accesses_));
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text + lead, sizeof text - static_cast<std::size_t>(lead), format, args);
  va_end(args);
  violations_.emplace_back(text);
}

}  // namespace mpman::sim
