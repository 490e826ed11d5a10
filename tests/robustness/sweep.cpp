/*
 * Replays one upload-and-delete job with a fault placed at each tested command, and judges every
 * ending from the image file. PrepareFixedJob supplies the reference: the starting image, the
 * command counts, and the states and contents at three points, indexed 0 before the upload, 1
 * after it and 2 after the delete. Each pass restores the image, runs the jobs, reads the flash
 * back, picks a verdict and only then downloads the rows, since the verdict decides which contents
 * they are compared with. The results gather in one Tally per fault kind, and the unsafe counts
 * alone decide the return value.
 */
#include "tests/robustness/sweep.h"

#include <filesystem>
#include <vector>

#include "tests/robustness/fixed_job.h"
#include "tests/robustness/player_jobs.h"
#include "tests/robustness/stored_state.h"

namespace mpman::robustness {
namespace {

namespace fs = std::filesystem;

// Every run adds to tried and to exactly one of old, fresh, other and otherInMap, so those four
// sum to tried. unsafe overlaps them: it counts runs with at least one finding, not the findings.
struct Tally {
  int tried = 0, old = 0, fresh = 0, other = 0, otherInMap = 0, unsafe = 0;
};

}  // namespace

bool RunSweep(const SweepOptions& options, std::FILE* out) {
  std::error_code ignored;
  fs::remove_all(options.folder, ignored);
  PlayerJobs jobs(options.folder);
  Reference ref;
  if (!PrepareFixedJob(jobs, 160, &ref, out)) return false;
  const std::uint64_t uploadCommands = ref.upload.commands;
  const std::uint64_t total = uploadCommands + ref.remove.commands;

  Tally tallies[2];  // once, from N on
  const char* const kinds[2] = {"failcmd", "failfrom"};
  for (int kind = 0; kind < 2; ++kind) {
    Tally& t = tallies[kind];
    for (std::uint64_t n = 1; n <= total; n += static_cast<std::uint64_t>(options.stride)) {
      fs::copy_file(ref.image[0], jobs.image(), fs::copy_options::overwrite_existing);
      const bool inUpload = n <= uploadCommands;
      // The fault number restarts with each job: if the upload took 40 commands, n = 43 becomes
      // failcmd=3 on the delete, and the upload before it runs without a fault.
      const std::string fault =
          "," + std::string(kinds[kind]) + "=" + std::to_string(inUpload ? n : n - uploadCommands);
      int failedStep = 0;  // 1 the upload, 2 the delete
      CallOutcome last = jobs.Upload(ref.uploads, inUpload ? fault : "");
      if (last.Failed()) {
        failedStep = 1;
      } else {
        // Reached also when a faulted upload still succeeded; the delete then runs without a fault
        // and the run has to end in state 2.
        last = jobs.Delete({kDeletedRow}, inUpload ? "" : fault);
        if (last.Failed()) failedStep = 2;
      }
      const StoredState now = ReadStored(jobs.image());
      // A failed upload (1) lies between states 0 and 1, a failed delete (2) between 1 and 2. With
      // no failure both indexes are 2, so kOld cannot come out and only the final state counts as
      // right.
      const int oldIndex = failedStep == 0 ? 2 : failedStep - 1;
      const int newIndex = failedStep == 0 ? 2 : failedStep;

      // Old and new are the whole stored directory (map, names, sizes, chains) of the step
      // before and after; any other state is checked against every file ever uploaded.
      enum Verdict { kOld, kNew, kOther } verdict = kOther;
      // insert keeps an entry that is already there, so for a name in both maps the contents after
      // the upload win.
      Contents expected = ref.contents[1];
      expected.insert(ref.contents[0].begin(), ref.contents[0].end());
      if (now == ref.state[newIndex]) {
        verdict = kNew;
        expected = ref.contents[newIndex];
      } else if (now == ref.state[oldIndex]) {
        verdict = kOld;
        expected = ref.contents[oldIndex];
      }
      const DownloadCheck check = CheckDownloads(jobs, now, expected, options.folder + "/check");
      std::vector<std::string> unsafe = check.wrong;
      if (failedStep != 0 && last.errors.empty()) {
        unsafe.push_back("the step failed without a system message");
      }
      if (failedStep == 0 && verdict != kNew) unsafe.push_back("the job reported success");
      if (verdict != kOther && !check.AllRight()) unsafe.push_back("a row does not download");
      // The upload's entries take effect only with block 0, so it must end old or new.
      if (failedStep == 1 && verdict == kOther && !last.endedInMapWrite) {
        unsafe.push_back("an upload that failed before block 0 changed the directory");
      }
      if (!now.readable && !last.endedInMapWrite) unsafe.push_back("the directory is unreadable");
      for (const std::string& s : last.strays) unsafe.push_back("message: " + s);
      for (const std::string& v : last.violations) unsafe.push_back("protocol: " + v);

      ++t.tried;
      if (verdict == kOld) ++t.old;
      if (verdict == kNew) ++t.fresh;
      // The conditional yields the counter itself, so the increment lands on otherInMap or on
      // other, never on both.
      if (verdict == kOther) ++(last.endedInMapWrite ? t.otherInMap : t.other);
      if (!unsafe.empty()) ++t.unsafe;
      if (verdict == kOther || !unsafe.empty() || options.verbose) {
        std::fprintf(out, "  %s=%llu, %s: %s, stored %s\n", kinds[kind],
                     static_cast<unsigned long long>(n),
                     failedStep == 1   ? "upload failed"
                     : failedStep == 2 ? "delete failed"
                                       : "job done",
                     verdict == kOld   ? "old"
                     : verdict == kNew ? "new"
                                       : "other",
                     now.Describe().c_str());
        if (!last.errors.empty()) {
          std::fprintf(out, "    shown: %s\n", OneLine(last.errors.back()).c_str());
        }
        for (const std::string& r : check.refused)
          std::fprintf(out, "    next get: %s\n", r.c_str());
        for (const std::string& u : unsafe) std::fprintf(out, "    UNSAFE: %s\n", u.c_str());
      }
    }
  }
  std::fprintf(out,
               "sweep: upload 3 files onto a player holding 2 (commands 1-%llu), then delete row "
               "%d of 5 (commands %llu-%llu)\n",
               static_cast<unsigned long long>(uploadCommands), kDeletedRow + 1,
               static_cast<unsigned long long>(uploadCommands + 1),
               static_cast<unsigned long long>(total));
  std::fprintf(out, "%-24s %7s %5s %5s %5s %28s %7s\n", "command N unanswered", "N tried", "old",
               "new", "other", "other inside block 0's write", "unsafe");
  const char* const labels[2] = {"once (failcmd=N)", "from N on (failfrom=N)"};
  bool sound = true;
  for (int kind = 0; kind < 2; ++kind) {
    const Tally& t = tallies[kind];
    std::fprintf(out, "%-24s %7d %5d %5d %5d %28d %7d\n", labels[kind], t.tried, t.old, t.fresh,
                 t.other, t.otherInMap, t.unsafe);
    sound = sound && t.unsafe == 0;
  }
  std::fprintf(out,
               "unsafe: a row that downloads other bytes or leaves a file when refused, a success "
               "or an upload failure that left a state other than old or new, an unreadable "
               "directory outside block 0's write, a failure without the system's message\n");
  return sound;
}

}  // namespace mpman::robustness
