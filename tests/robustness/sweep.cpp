#include "tests/robustness/sweep.h"

#include <filesystem>
#include <vector>

#include "tests/robustness/job_files.h"
#include "tests/robustness/player_jobs.h"
#include "tests/robustness/stored_state.h"

namespace mpman::robustness {
namespace {

namespace fs = std::filesystem;

constexpr int kDeletedRow = 1;  // the second of five rows: the three after it move down

struct Reference {
  StoredState state[3];  // before the job, after the upload, after the delete
  Contents contents[3];
  std::uint64_t uploadCommands = 0;
  std::uint64_t deleteCommands = 0;
  std::vector<std::string> uploads;
};

struct Tally {
  int tried = 0, old = 0, fresh = 0, other = 0, otherInMap = 0;
};

bool Prepare(PlayerJobs& jobs, const std::string& start, Reference* ref, std::FILE* out) {
  std::string error;
  if (!jobs.FreshPlayer("blocks=256", &error)) {
    std::fprintf(out, "sweep: cannot make the player: %s\n", error.c_str());
    return false;
  }
  struct File {
    const char* name;
    std::size_t size;
  };
  const File before[] = {{"old-one.mp3", 2 * 8192 + 77}, {"old-two.txt", 5000}};
  const File added[] = {{"new-one.mp3", 3 * 8192 - 1}, {"new-two.txt", 1}, {"new-three.wav", 8192}};
  std::vector<std::string> seeded;
  std::uint64_t seed = 1;
  for (const File& f : before) {
    const std::string bytes = FileBytes(f.size, seed++);
    seeded.push_back(jobs.PcFile(f.name, bytes));
    ref->contents[0][f.name] = bytes;
  }
  ref->contents[1] = ref->contents[0];
  for (const File& f : added) {
    const std::string bytes = FileBytes(f.size, seed++);
    ref->uploads.push_back(jobs.PcFile(f.name, bytes));
    ref->contents[1][f.name] = bytes;
  }
  ref->contents[2] = ref->contents[1];
  ref->contents[2].erase(before[kDeletedRow].name);

  if (jobs.Upload(seeded).Failed()) return false;
  ref->state[0] = ReadStored(jobs.image());
  fs::copy_file(jobs.image(), start, fs::copy_options::overwrite_existing);
  const CallOutcome up = jobs.Upload(ref->uploads);
  ref->state[1] = ReadStored(jobs.image());
  const CallOutcome rm = jobs.Delete({kDeletedRow});
  ref->state[2] = ReadStored(jobs.image());
  if (up.Failed() || rm.Failed() || ref->state[2].entries.size() != 4) {
    std::fprintf(out, "sweep: the job fails without faults\n");
    for (const CallOutcome* o : {&up, &rm}) {
      for (const std::string& e : o->errors) std::fprintf(out, "  shown: %s\n", OneLine(e).c_str());
      for (const std::string& e : o->strays) std::fprintf(out, "  stray: %s\n", OneLine(e).c_str());
      for (const std::string& e : o->violations) std::fprintf(out, "  violation: %s\n", e.c_str());
    }
    return false;
  }
  const std::vector<std::string> problems =
      DownloadProblems(jobs, ref->state[2], ref->contents[2], jobs.folder() + "/check");
  for (const std::string& p : problems) std::fprintf(out, "sweep: reference: %s\n", p.c_str());
  ref->uploadCommands = up.commands;
  ref->deleteCommands = rm.commands;
  return problems.empty();
}

}  // namespace

bool RunSweep(const SweepOptions& options, std::FILE* out) {
  std::error_code ignored;
  fs::remove_all(options.folder, ignored);
  PlayerJobs jobs(options.folder);
  const std::string start = options.folder + "/start.img";
  Reference ref;
  if (!Prepare(jobs, start, &ref, out)) return false;
  const std::uint64_t total = ref.uploadCommands + ref.deleteCommands;

  bool sound = true;
  Tally tallies[2];  // once, from N on
  const char* const kinds[2] = {"failcmd", "failfrom"};
  for (int kind = 0; kind < 2; ++kind) {
    Tally& t = tallies[kind];
    for (std::uint64_t n = 1; n <= total; ++n) {
      fs::copy_file(start, jobs.image(), fs::copy_options::overwrite_existing);
      const bool inUpload = n <= ref.uploadCommands;
      const std::string fault = "," + std::string(kinds[kind]) + "=" +
                                std::to_string(inUpload ? n : n - ref.uploadCommands);
      int failedStep = 0;  // 1 the upload, 2 the delete
      CallOutcome last = jobs.Upload(ref.uploads, inUpload ? fault : "");
      if (last.Failed()) {
        failedStep = 1;
      } else {
        last = jobs.Delete({kDeletedRow}, inUpload ? "" : fault);
        if (last.Failed()) failedStep = 2;
      }
      const StoredState now = ReadStored(jobs.image());
      const int oldIndex = failedStep == 0 ? 2 : failedStep - 1;
      const int newIndex = failedStep == 0 ? 2 : failedStep;
      // old and new are judged by the whole stored directory (map, names, sizes, chains);
      // anything else is checked against every file the job ever uploaded.
      enum Verdict { kOld, kNew, kOther } verdict = kOther;
      Contents expected = ref.contents[1];
      expected.insert(ref.contents[0].begin(), ref.contents[0].end());
      if (now == ref.state[newIndex]) {
        verdict = kNew;
        expected = ref.contents[newIndex];
      } else if (now == ref.state[oldIndex]) {
        verdict = kOld;
        expected = ref.contents[oldIndex];
      }
      std::vector<std::string> problems =
          DownloadProblems(jobs, now, expected, options.folder + "/check");
      if (failedStep != 0 && last.errors.empty()) {
        problems.push_back("the failed step showed no system message");
      }
      if (failedStep == 0 && verdict != kNew) problems.push_back("the job reported success");
      for (const std::string& s : last.strays) problems.push_back("message: " + s);
      for (const std::string& v : last.violations) problems.push_back("protocol: " + v);
      if (!problems.empty()) verdict = kOther;

      ++t.tried;
      const bool inMap = verdict == kOther && failedStep != 0 && last.endedInMapWrite;
      if (verdict == kOld) ++t.old;
      if (verdict == kNew) ++t.fresh;
      if (verdict == kOther && !inMap) ++t.other;
      if (inMap) ++t.otherInMap;
      if (verdict == kOther && !inMap) sound = false;
      if (verdict == kOther || options.verbose) {
        std::fprintf(out, "  %s=%llu (%s): %s; stored %s\n", kinds[kind],
                     static_cast<unsigned long long>(n),
                     failedStep == 1   ? "upload failed"
                     : failedStep == 2 ? "delete failed"
                                       : "job done",
                     verdict == kOld   ? "old"
                     : verdict == kNew ? "new"
                                       : "other",
                     now.Describe().c_str());
        for (const std::string& p : problems) std::fprintf(out, "    %s\n", p.c_str());
        if (!last.errors.empty())
          std::fprintf(out, "    shown: %s\n", OneLine(last.errors.back()).c_str());
      }
    }
  }
  std::fprintf(out,
               "sweep: upload 3 files onto a player holding 2 (commands 1-%llu), then delete row "
               "%d of 5 (commands %llu-%llu)\n",
               static_cast<unsigned long long>(ref.uploadCommands), kDeletedRow + 1,
               static_cast<unsigned long long>(ref.uploadCommands + 1),
               static_cast<unsigned long long>(total));
  std::fprintf(out, "%-28s %8s %6s %6s %6s %30s\n", "command N unanswered", "N tried", "old", "new",
               "other", "other inside block 0's write");
  const char* const labels[2] = {"once (failcmd=N)", "from N on (failfrom=N)"};
  for (int kind = 0; kind < 2; ++kind) {
    const Tally& t = tallies[kind];
    std::fprintf(out, "%-28s %8d %6d %6d %6d %30d\n", labels[kind], t.tried, t.old, t.fresh,
                 t.other, t.otherInMap);
  }
  return sound;
}

}  // namespace mpman::robustness
