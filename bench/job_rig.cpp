#include "bench/job_rig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/link_rig.h"
#include "entry/call_context.h"
#include "entry/do_feed_mpman.h"
#include "link/link_operations.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"

namespace mpman::bench {
namespace {

constexpr int kContentsMode = 1;
constexpr int kInitializeMode = 2;
constexpr int kUploadMode = 0;

// Window tokens; the core never looks behind them.
UiWindow* Token(std::uintptr_t n) {
  return reinterpret_cast<UiWindow*>(n);
}
UiWindow* const kHost = Token(0x10);
UiWindow* const kProgress = Token(0x20);
UiWindow* const kContents = Token(0x30);

// Accesses alone decide, and a tie keeps the earlier span. The milliseconds merely come along, so
// they are those of the span with the most accesses, not necessarily the longest time.
Span Longer(const Span& a, const Span& b) {
  return b.accesses > a.accesses ? b : a;
}

}  // namespace

// --- QuietUi -------------------------------------------------------------------------------

Span QuietUi::Since() const {
  return Span{player_.accessCount() - markAccesses_, clock_.ms() - markMs_};
}

WindowRef QuietUi::CreateProgressWindow(WindowRef) {
  markAccesses_ = player_.accessCount();
  markMs_ = clock_.ms();
  opened_ = true;
  pumpsInWindow_ = 0;
  return kProgress;
}

void QuietUi::DestroyWindow(WindowRef) {
  // Closing a window when no progress window is open must not add a span measured from an old
  // mark.
  if (!opened_) return;
  opened_ = false;
  const Span span = Since();
  // A window that closed without a pump has its whole life booked as the wait for the first one.
  if (pumpsInWindow_ == 0) {
    spans_.beforeFirstPump = Longer(spans_.beforeFirstPump, span);
  } else {
    spans_.afterLastPump = Longer(spans_.afterLastPump, span);
  }
}

void QuietUi::DrainEvents(WindowRef) {
  const Span span = Since();
  if (pumpsInWindow_ == 0) {
    spans_.beforeFirstPump = Longer(spans_.beforeFirstPump, span);
  } else {
    spans_.betweenPumps = Longer(spans_.betweenPumps, span);
  }
  ++pumpsInWindow_;
  ++spans_.pumps;
  // The mark moves only after the span has been taken, so the next stretch starts at this pump.
  markAccesses_ = player_.accessCount();
  markMs_ = clock_.ms();
}

void QuietUi::ShowMessage(WindowRef, const char* text, const char*) {
  lastMessage_ = text;
}

void QuietUi::HostListText(WindowRef, int, char* buffer, std::size_t size) {
  std::snprintf(buffer, size, "%s", hostFile_ != nullptr ? hostFile_ : "");
}

int QuietUi::RunContentsDialog(WindowRef, ContentsDialogHandler& handler) {
  ended_ = false;
  result_ = 0;
  handler.OnInitDialog(kContents);
  // Command 0 stands for a user who presses nothing but OK. The command's handler may itself end
  // the dialog, and then OK must not follow, as it would reach a dialog that is already closed.
  if (command_ != 0 && !ended_) handler.OnCommand(kContents, command_);
  if (!ended_) handler.OnCommand(kContents, ids::kOk);
  return result_;
}

void QuietUi::EndDialog(WindowRef, int result) {
  ended_ = true;
  result_ = result;
}

int QuietUi::ListGetSelItems(WindowRef, int, int* items, int max) {
  if (row_ < 0 || max < 1) return 0;
  items[0] = row_;
  return 1;
}

// --- JobRig --------------------------------------------------------------------------------

// Hands every call a port onto the one player, which outlives the calls.
class JobRig::Ports final : public PortProvider {
 public:
  explicit Ports(sim::SimPlayer& player) : player_(player) {}
  std::unique_ptr<PortIo> OpenPort(const char*, int) override {
    return std::make_unique<ForwardingPortIo>(player_);
  }

 private:
  sim::SimPlayer& player_;
};

std::unique_ptr<sim::SimPlayer> MakePlayer(const std::string& options) {
  sim::SimOptions parsed;
  std::string error;
  std::unique_ptr<sim::SimPlayer> player;
  if (!sim::ParseSimOptions("," + options, &parsed, &error) ||
      !(player = sim::SimPlayer::Create(parsed, &error))) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    std::abort();
  }
  return player;
}

JobRig::JobRig(const std::string& options) : player_(MakePlayer(options)) {
  player_->SetClock(&clock_);
  ui_ = std::make_unique<QuietUi>(*player_, clock_);
  ports_ = std::make_unique<Ports>(*player_);
  // Taken before the rig's own services go in, so that the destructor has something to return to.
  saved_ = CurrentHostServices();
  InstallHostServices(HostServices{ui_.get(), &clock_, nullptr, ports_.get()});
}

// The body runs before the members are destroyed, so the installed services no longer point at
// this rig's interface, clock and ports when those go away.
JobRig::~JobRig() {
  InstallHostServices(saved_);
}

int JobRig::Upload(const char* path) {
  static HostFileRecord record;
  std::snprintf(record.path, sizeof record.path, "%s", path);
  ui_->SetHostFile(path);
  // A flag that outlives the call, cleared so that a cancel from an earlier job does not carry
  // over into this upload.
  cancelRequested = 0;
  return do_feed_mpman(kHost, 0, &record, kUploadMode);
}

int JobRig::Contents() {
  // Row -1 makes the list report no selection, and command 0 leaves just the OK press.
  ui_->SetContentsCommand(-1, 0);
  return do_feed_mpman(kHost, 0, nullptr, kContentsMode);
}

int JobRig::Change(const std::function<bool(MPManDevice&)>& edit) {
  auto device = std::make_unique<MPManDevice>();
  device->Attach(player_.get(), &clock_);
  device->Reset();
  int ok = device->Setup(0x378);
  device->SetGeometry(0);
  // The probe as a session makes it: block 0 is read whole right after.
  ok = ok && device->LinkResult(FindDeviceOnce(device->link)) && device->RxDirectory() &&
       edit(*device) && device->TxDirectory();
  device->Release();
  return ok;
}

bool JobRig::Seed(const std::vector<std::int64_t>& chains) {
  return Change([&](MPManDevice& device) { return SeedEntries(device, chains); }) == 1;
}

int JobRig::Download(int row) {
  ui_->SetContentsCommand(row, ids::kDownload);
  return do_feed_mpman(kHost, 0, nullptr, kContentsMode);
}

int JobRig::Delete(int row) {
  ui_->SetContentsCommand(row, ids::kDelete);
  return do_feed_mpman(kHost, 0, nullptr, kContentsMode);
}

int JobRig::Initialize() {
  return do_feed_mpman(kHost, 0, nullptr, kInitializeMode);
}

bool WritePcFile(const std::string& path, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  static unsigned char chunk[8192];
  // The fixed seed gives files of equal size equal bytes from run to run, while the sequence
  // running on across chunks keeps their contents different.
  std::uint32_t x = 12345;
  for (std::size_t done = 0; done < size;) {
    for (unsigned char& c : chunk) {
      x = x * 1103515245u + 12345u;
      c = static_cast<unsigned char>(x >> 16);
    }
    // The last chunk is cut to fit: 10000 bytes go out as 8192 and then 1808. Size 0 skips the
    // loop and leaves an empty file.
    const std::size_t n = std::min(size - done, sizeof chunk);
    if (std::fwrite(chunk, 1, n, file) != n) break;
    done += n;
  }
  return std::fclose(file) == 0;
}

ScratchFolder::ScratchFolder(const std::string& tag)
    : path_(std::filesystem::temp_directory_path() /
            ("mpman_bench_" + tag + "_" + std::to_string(getpid()))),
      saved_(std::filesystem::current_path()) {
  // Creates the folder itself along with pc, which must exist before it can become the current
  // folder.
  std::filesystem::create_directories(path_ / "pc");
  std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Leaves the folder before deleting it, since some systems refuse to remove the current one. The
  // error_code forms keep a failure from throwing out of the destructor.
  std::filesystem::current_path(saved_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::PcFile(const std::string& name, std::size_t size) {
  const std::string path = (path_ / "pc" / name).string();
  return WritePcFile(path, size) ? path : std::string();
}

std::int64_t ScratchFolder::DownloadedSize(const std::string& name) const {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path_ / name, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace mpman::bench
