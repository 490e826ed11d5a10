// Writes the wire trace of each of the plug-in's four jobs on a simulated player into a
// folder, one file per job, so that two builds can be held against each other byte for byte
// (tests/traces/compare_traces.sh). The jobs run through do_feed_mpman as the host calls it,
// with the recording user interface and the test clock:
//   upload.trace      three PC files onto a fresh player
//   download.trace    the contents dialog's Download of rows 1 and 3
//   delete.trace      the contents dialog's Delete of row 2
//   initialize.trace  the format
//   plugin_job_traces OUT_DIR
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "entry/call_context.h"
#include "entry/do_feed_mpman.h"
#include "entry/host_services.h"
#include "settings/ini_file_settings.h"
#include "sim/sim_player.h"
#include "sim/trace_port.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_clock.h"

namespace {

namespace fs = std::filesystem;
using mpman::test::RecordingUi;

// The simulator behind a tracing port that writes into the current trace file.
class TracedSim final : public mpman::PortProvider {
 public:
  explicit TracedSim(mpman::Clock* clock) : clock_(clock) {}
  std::FILE* out = nullptr;

  std::unique_ptr<mpman::PortIo> OpenPort(const char* device, int base) override {
    (void)base;
    mpman::sim::SimOptions options;
    std::string error;
    if (!mpman::sim::ParseSimOptions(device, &options, &error)) return nullptr;
    auto player = mpman::sim::SimPlayer::Create(options, &error);
    if (player == nullptr) return nullptr;
    player->SetClock(clock_);
    return std::make_unique<Owning>(std::move(player), out);
  }

 private:
  // The trace owns the player it wraps.
  struct Owning final : mpman::ForwardingPortIo {
    Owning(std::unique_ptr<mpman::sim::SimPlayer> p, std::FILE* file)
        : ForwardingPortIo(*p), player(std::move(p)), trace(*player, file) {}
    std::uint8_t In(std::uint16_t port) override { return trace.In(port); }
    void Out(std::uint16_t port, std::uint8_t value) override { trace.Out(port, value); }
    void Close() override { trace.Close(); }
    std::unique_ptr<mpman::sim::SimPlayer> player;
    mpman::sim::TracePort trace;
  };
  mpman::Clock* clock_;
};

void WriteFile(const fs::path& path, std::size_t size, int seed) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 31 + seed * 7) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plugin_job_traces OUT_DIR\n");
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  fs::create_directories(out / "files");
  fs::create_directories(out / "downloads");
  const fs::path image = out / "player.img";
  fs::remove(image);
  const fs::path ini = out / "VORNEX.INI";
  {
    std::ofstream settings(ini);
    settings << "[Vornex]\nRIOdevice=sim:" << image.string()
             << "\nRIOSPath=" << (out / "downloads").string() << "/\n";
  }
  mpman::test::TestClock clock(1, 0);
  TracedSim ports(&clock);
  mpman::IniFileSettings settings(ini.string());

  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"song.mp3", 100000}, {"notes.txt", 6}, {"b.dat", 20000}};
  std::vector<mpman::HostFileRecord> records(files.size());
  std::vector<std::string> items;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path path = out / "files" / files[i].first;
    WriteFile(path, files[i].second, static_cast<int>(i) + 1);
    std::memset(records[i].path, 0, sizeof records[i].path);
    std::snprintf(records[i].path, sizeof records[i].path, "%s", path.c_str());
    items.push_back(path.string());
  }

  struct Job {
    const char* name;
    std::int32_t mode;
    std::vector<RecordingUi::Step> script;
  };
  const std::vector<Job> jobs = {
      {"upload", 0, {}},
      {"download",
       1,
       {RecordingUi::Select({0, 2}), RecordingUi::Command(1010), RecordingUi::Command(1)}},
      {"delete",
       1,
       {RecordingUi::Select({1}), RecordingUi::Command(1009), RecordingUi::Command(1)}},
      {"initialize", 2, {}},
  };
  int failures = 0;
  for (const Job& job : jobs) {
    const std::string path = (out / (std::string(job.name) + ".trace")).string();
    ports.out = std::fopen(path.c_str(), "w");
    if (ports.out == nullptr) return 1;
    RecordingUi ui;
    ui.SetHostList(items);
    ui.ScriptContents(job.script);
    mpman::InstallHostServices(mpman::HostServices{&ui, &clock, &settings, &ports});
    const int result = do_feed_mpman(ui.host(), 0, records.data(), job.mode);
    std::fclose(ports.out);
    ports.out = nullptr;
    std::printf("%s -> %d, %zu messages\n", job.name, result, ui.messages().size());
    if (result != 1) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
