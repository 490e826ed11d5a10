/*
 * Runs each job as one call of do_feed_mpman with the clock, settings, user interface and port
 * replaced through the host services, and gathers what happened in a CallOutcome. The public job
 * methods only choose the mode, rows and command; Call installs the services, scripts the window,
 * runs the job and sorts the message boxes. SimPorts turns the device setting into a simulated
 * player and wraps it in a CountingPort, which reads the commands off the register writes and
 * derives retries from the number of clock reads. The port hands over its totals in its
 * destructor, so the outcome is complete only once the port is gone.
 */
#include "tests/robustness/player_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/clock.h"
#include "base/text_buffer.h"
#include "entry/call_context.h"
#include "entry/do_feed_mpman.h"
#include "entry/host_services.h"
#include "settings/ini_file_settings.h"
#include "tests/support/recording_ui.h"
#include "ui/messages.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"

namespace mpman::robustness {
namespace {

constexpr std::uint8_t kReadSector = 0x45;
constexpr std::uint8_t kReadBlock = 0x47;
constexpr std::uint8_t kWriteBlock = 0x4A;
// EndGroup tells a spent operation from a recovered one by this number, so it has to agree with
// the link's own number of attempts.
constexpr int kAttempts = 8;  // of every verified operation

// Steps 250 ms on every read, so that a retry pause is exactly two reads; the calendar moves
// a second every 50 reads so that the format's deadline comes on a player that never answers.
class PauseClock final : public Clock {
 public:
  std::uint64_t Milliseconds() override {
    ++reads_;
    ms_ += 250;
    return ms_;
  }
  std::int64_t CalendarSeconds() override {
    // The first 49 reads give 1000000, the 50th gives 1000001.
    return 1000000 + static_cast<std::int64_t>(++cal_ / 50);
  }
  // Whole pauses only: five reads count as two.
  std::uint64_t pauses() const { return reads_ / 2; }

 private:
  std::uint64_t reads_ = 0;
  std::uint64_t ms_ = 0;
  std::uint64_t cal_ = 0;
};

class FixedSettings final : public SettingsSource {
 public:
  std::map<std::string, std::string> values;
  // Keys are looked up without their section, so a key has one value in all sections. snprintf
  // cuts a long value to size and still ends it with a NUL.
  void GetString(const char* section, const char* key, const char* defaultValue, char* out,
                 std::size_t size) override {
    (void)section;
    auto it = values.find(key);
    std::snprintf(out, size, "%s", it != values.end() ? it->second.c_str() : defaultValue);
  }
};

// Sits between the link and the player: decodes the command headers the PC frames, groups
// the attempts of one verified operation, and at the end of the call hands what it saw to
// the outcome.
class CountingPort final : public ForwardingPortIo {
 public:
  // The base class gets its reference before player_ takes over the pointer. Moving the unique_ptr
  // does not move the player, so the reference stays good.
  CountingPort(std::unique_ptr<sim::SimPlayer> player, const PauseClock& clock,
               CallOutcome& outcome)
      : ForwardingPortIo(*player), player_(std::move(player)), clock_(clock), outcome_(outcome) {}
  ~CountingPort() override {
    // The last operation has no command after it to close its group, so it is closed here before
    // the totals are taken.
    EndGroup();
    outcome_.faults = player_->faults();
    outcome_.commands = player_->commandCount();
    outcome_.accesses = player_->accessCount();
    outcome_.violations = player_->violations();
    // False for a call without writes, since lastWriteBlock_ starts at -2.
    outcome_.endedInMapWrite = lastWriteBlock_ == 0;
    if (!player_->saveError().empty()) outcome_.violations.push_back(player_->saveError());
  }

  int Open(int base) override {
    base_ = base;
    return ForwardingPortIo::Open(base);
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    if (port == base_) data_ = value;
    if (port == base_ + 2) {
      // A byte counts when control goes from 0x0C to 0x04, with the data register's last value.
      // Decoding comes before the write is forwarded, so the access count noted for a command does
      // not yet include this write.
      if (control_ == 0x0C && value == 0x04) Byte(data_);
      control_ = value;
    }
    ForwardingPortIo::Out(port, value);
  }

 private:
  void Byte(std::uint8_t value) {
    if (header_.empty()) {
      if (value == 0x05) header_.push_back(value);
      return;  // a framed byte outside a command: the format's go
    }
    header_.push_back(value);
    const std::uint8_t op = header_[1];
    // A header is 0x05, the operation, its parameters and one closing byte. A block write is
    // complete at five bytes: 05 4A 01 2C and the closing byte give block 1 * 256 + 44 = 300. An
    // operation without parameters is complete at three and gets block -1.
    const std::size_t params = op == kReadSector ? 3 : (op == 0x43 || op == 0x63) ? 0 : 2;
    if (header_.size() < 2 + params + 1) return;
    const int block = params >= 2 ? header_[2] * 256 + header_[3] : -1;
    const int sector = params == 3 ? header_[4] : 0;
    header_.clear();
    outcome_.sent.push_back(WireCommand{op, block, player_->accessCount()});
    Command(op, block, sector);
  }

  // A verified operation is a run of commands on one block: a write and its read-backs, or
  // the repeated readings of a read.
  void Command(std::uint8_t op, int block, int sector) {
    // A read-back leaves groupOp_ at the write, so a repeated write still matches. Write 300, read
    // 300, write 300, read 300 is one group; a read of 301 then opens the next.
    const bool readBack = op == kReadBlock && groupIsWrite_ && block == groupBlock_;
    const bool same =
        readBack || (op == groupOp_ && block == groupBlock_ && sector == groupSector_);
    if (same && groupOpen_) return;
    EndGroup();
    groupOpen_ = true;
    groupOp_ = op;
    groupBlock_ = block;
    groupSector_ = sector;
    groupIsWrite_ = op == kWriteBlock;
    if (groupIsWrite_) lastWriteBlock_ = block;
    // The clock runs on through all calls, so a group remembers where it began and EndGroup takes
    // the difference.
    groupPauses_ = clock_.pauses();
  }
  void EndGroup() {
    if (!groupOpen_) return;
    const std::uint64_t pauses = clock_.pauses() - groupPauses_;
    // With 10 pauses at the start of the group, 13 at its end count as recovered and 18 as given
    // up. No pause means the first attempt was enough, and neither counter moves.
    if (pauses >= kAttempts) {
      ++outcome_.gaveUp;
    } else if (pauses > 0) {
      ++outcome_.recovered;
    }
  }

  std::unique_ptr<sim::SimPlayer> player_;
  const PauseClock& clock_;
  CallOutcome& outcome_;
  int base_ = -1;
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0;
  std::vector<std::uint8_t> header_;
  bool groupOpen_ = false;
  bool groupIsWrite_ = false;
  std::uint8_t groupOp_ = 0;
  // -2 is neither a block nor the -1 of a command without parameters.
  int groupBlock_ = -2;
  int lastWriteBlock_ = -2;
  int groupSector_ = 0;
  std::uint64_t groupPauses_ = 0;
};

class SimPorts final : public PortProvider {
 public:
  SimPorts(const PauseClock& clock, CallOutcome& outcome) : clock_(clock), outcome_(outcome) {}
  // Failures return no port and leave their reason in the outcome's violations, so a bad option
  // string is not mistaken for a player that does not answer.
  std::unique_ptr<PortIo> OpenPort(const char* device, int base) override {
    (void)base;
    sim::SimOptions options;
    std::string error;
    if (!sim::ParseSimOptions(device, &options, &error)) {
      outcome_.violations.push_back("simulator options: " + error);
      return nullptr;
    }
    std::unique_ptr<sim::SimPlayer> player = sim::SimPlayer::Create(options, &error);
    if (player == nullptr) {
      outcome_.violations.push_back("simulator: " + error);
      return nullptr;
    }
    return std::make_unique<CountingPort>(std::move(player), clock_, outcome_);
  }

 private:
  const PauseClock& clock_;
  CallOutcome& outcome_;
};

// printf-style format against a text: %s stands for any text, %d for a whole number. cut:
// the text was cut to its buffer, so it may end anywhere in the format.
bool Matches(const char* format, const char* text, bool cut) {
  if (*format == '\0') return *text == '\0';
  if (*text == '\0' && cut) return true;
  if (format[0] == '%' && format[1] == 's') {
    // Tries each possible end of the %s text, the empty one first. "%s: %d" against "a: b: 12"
    // fails with "a", because "b" is no number, and goes on until "a: b" leaves 12 for the %d.
    for (const char* t = text;; ++t) {
      if (Matches(format + 2, t, cut)) return true;
      if (*t == '\0') return false;
    }
  }
  if (format[0] == '%' && format[1] == 'd') {
    const char* t = text;
    if (*t == '-') ++t;
    if (*t < '0' || *t > '9') return false;
    while (*t >= '0' && *t <= '9') ++t;
    return Matches(format + 2, t, cut);
  }
  // Text that ends early cannot match here, since *format is not NUL, so the recursion never steps
  // past the end of text.
  return *format == *text && Matches(format + 1, text + 1, cut);
}

}  // namespace

bool IsSystemMessage(const std::string& text) {
  static const char* const kFormats[] = {msg::kSetupFailed,
                                         msg::kNotFound,
                                         msg::kRxDirectoryFailedFormat,
                                         msg::kCannotOpenFormat,
                                         msg::kMemoryExceededFormat,
                                         msg::kEntriesExceededFormat,
                                         msg::kUploadFailedFormat,
                                         msg::kTxDirectoryFailedFormat,
                                         msg::kUploadRefusedFormat,
                                         msg::kCannotOpenDialog,
                                         msg::kDeleteFailedFormat,
                                         msg::kRxFileFailedFormat,
                                         msg::kInitializeFailedFormat,
                                         msg::kTxDirectoryCodeFormat};
  // Messages are formatted into 260-character buffers; a full one was cut.
  const bool cut = text.size() + 1 >= kTextBufferSize;
  for (const char* format : kFormats) {
    if (Matches(format, text.c_str(), cut)) return true;
  }
  return false;
}

std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Lives as long as the PlayerJobs, so the clock continues from one call to the next; the settings
// are filled anew by each call.
struct PlayerJobs::Services {
  PauseClock clock;
  FixedSettings settings;
};

PlayerJobs::PlayerJobs(std::string folder)
    : folder_(std::move(folder)), services_(std::make_unique<Services>()) {
  std::filesystem::create_directories(folder_);
}

// Defined here because the unique_ptr needs the complete Services type, which the header only
// declares.
PlayerJobs::~PlayerJobs() = default;

bool PlayerJobs::FreshPlayer(const std::string& options, std::string* error) {
  // The old image goes first, so that nothing of the earlier player is left for Create to find.
  std::filesystem::remove(image());
  sim::SimOptions parsed;
  if (!sim::ParseSimOptions(image() + (options.empty() ? "" : "," + options), &parsed, error)) {
    return false;
  }
  return sim::SimPlayer::Create(parsed, error) != nullptr;
}

std::string PlayerJobs::PcFile(const std::string& name, const std::string& bytes) {
  const std::string path = folder_ + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

CallOutcome PlayerJobs::Upload(const std::vector<std::string>& paths, const std::string& faults) {
  return Call(0, faults, paths, paths, {}, 0, "");
}
CallOutcome PlayerJobs::UploadRaw(const std::vector<std::string>& records,
                                  const std::vector<std::string>& items) {
  return Call(0, "", records, items, {}, 0, "");
}
CallOutcome PlayerJobs::List(const std::string& faults) {
  return Call(1, faults, {}, {}, {}, 0, "");
}
CallOutcome PlayerJobs::Download(const std::vector<int>& rows, const std::string& into,
                                 const std::string& faults) {
  return Call(1, faults, {}, {}, rows, ids::kDownload, into);
}
CallOutcome PlayerJobs::Delete(const std::vector<int>& rows, const std::string& faults) {
  return Call(1, faults, {}, {}, rows, ids::kDelete, "");
}
CallOutcome PlayerJobs::Initialize(const std::string& faults) {
  return Call(2, faults, {}, {}, {}, 0, "");
}

CallOutcome PlayerJobs::Call(int mode, const std::string& faults,
                             const std::vector<std::string>& paths,
                             const std::vector<std::string>& items, const std::vector<int>& rows,
                             int command, const std::string& into) {
  // Declared outside the block below because the ports write into it by reference and must be gone
  // before it is returned.
  CallOutcome outcome;
  const HostServices previous = CurrentHostServices();
  {
    test::RecordingUi ui;
    SimPorts ports(services_->clock, outcome);
    services_->settings.values = {{"RIOdevice", "sim:" + image() + faults}, {"RIOSPath", ""}};
    // Laid over the two defaults, so a caller's "RIOdevice" or "RIOSPath" replaces the usual one.
    // A replaced "RIOdevice" also drops this call's faults, which are part of the default value.
    for (const auto& [key, value] : settings_) services_->settings.values[key] = value;
    IniFileSettings ini(iniFile_);
    SettingsSource* settings =
        iniFile_.empty() ? static_cast<SettingsSource*>(&services_->settings) : &ini;
    InstallHostServices(HostServices{&ui, &services_->clock, settings, &ports});
    // This flag is global; a cancel left from an earlier call would otherwise carry over into this
    // one.
    cancelRequested = 0;

    // One record more than there are paths, so the list ends in an untouched record and data()
    // points at a record even for the modes that pass no paths.
    std::vector<HostFileRecord> records(paths.size() + 1);
    // A record holds its path from the first byte, with no NUL when it fills the record.
    for (std::size_t j = 0; j < paths.size(); ++j) {
      std::memcpy(records[j].path, paths[j].data(),
                  std::min(paths[j].size(), sizeof records[j].path));
    }
    ui.SetHostList(items);
    if (onPump_) ui.OnPump(onPump_);
    using Ui = test::RecordingUi;
    if (command != 0) {
      // The rows must be selected before the command that acts on them, and OK comes last to close
      // the window.
      ui.ScriptContents({Ui::Select(rows), Ui::Command(command), Ui::Command(ids::kOk)});
    } else {
      ui.ScriptContents({Ui::Command(ids::kOk)});
    }
    // The core puts downloads into "RIOSPath" with a backslash appended; on this system the
    // download goes into the current folder instead, as mpman does it.
    const std::filesystem::path start = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back right after the call.
    if (!into.empty()) std::filesystem::current_path(into);
    outcome.result = do_feed_mpman(ui.host(), 0, records.data(), mode);
    if (!into.empty()) std::filesystem::current_path(start);

    for (const Ui::Message& m : ui.messages()) {
      // Both the caption and the text must be known. Failed() looks at errors and not at strays,
      // so callers have to check strays themselves.
      if (m.caption == msg::kErrorCaption && IsSystemMessage(m.text)) {
        outcome.errors.push_back(m.text);
      } else {
        outcome.strays.push_back(m.caption + ": " + m.text);
      }
    }
    // The installed services point at locals of this block, so the previous ones go back before
    // those are destroyed.
    InstallHostServices(previous);
  }
  return outcome;
}

}  // namespace mpman::robustness
