/*
 * Runs seeded jobs on a simulated player and judges each by comparing readings of its image:
 * before the step, after it, and after the same step done without faults on a copy. RunSoak makes
 * two PlayerJobs once and a SoakRun per seed; Go sets the player up and hands each kind to Step,
 * which ends in a counter or in Broken. contents_ holds the bytes uploaded under each name and is
 * the measure for the downloads, so it must follow the stored directory. One generator per run
 * makes the random choices, so the order of the draws is part of what a seed means.
 */
#include "tests/robustness/soak.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "tests/robustness/job_files.h"
#include "tests/robustness/player_jobs.h"
#include "tests/robustness/stored_state.h"

namespace mpman::robustness {
namespace {

namespace fs = std::filesystem;

enum class StepKind { kUpload, kList, kDownload, kDelete };
// Go takes the steps in this order. With the delete last, a directory damaged by a failed delete
// costs no later step of the run.
constexpr StepKind kSteps[] = {StepKind::kUpload, StepKind::kList, StepKind::kDownload,
                               StepKind::kDelete};

const char* Name(StepKind kind) {
  switch (kind) {
    case StepKind::kUpload:
      return "upload";
    case StepKind::kList:
      return "list";
    case StepKind::kDownload:
      return "download";
    case StepKind::kDelete:
      return "delete";
  }
  return "?";
}

// One object is shared by all the runs of a soak. partialDownloads counts files, not steps, so a
// download that was cut short is counted there as well as under the step's own outcome.
struct Counts {
  std::uint64_t runs = 0, steps = 0, succeeded = 0, failedClean = 0, failedMapWritten = 0;
  std::uint64_t damagedByDelete = 0, mapDamaged = 0, partialDownloads = 0, corruptions = 0;
  std::uint64_t recovered = 0, gaveUp = 0;
  sim::SimPlayer::FaultCounts faults;
};

// Binary mode keeps line ends as they are stored, which the byte comparison needs. A file that
// cannot be opened gives an empty string, and since NewFiles makes no empty file, that never
// passes for a complete download.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The faults of one step, spread over the commands and accesses the step takes without them.
std::string DrawFaults(std::mt19937_64& rng, const CallOutcome& clean) {
  // At least 1, because the count is used as a divisor below and a step may have sent no command.
  const std::uint64_t commands = clean.commands > 0 ? clean.commands : 1;
  std::uniform_real_distribution<double> unit(0, 1);
  // The text starts with a comma so that it can be appended to other options; Step cuts that first
  // character off for its messages.
  std::string f = ",seed=" + std::to_string(rng());
  // The draw is even in the exponent, so that low rates come up as often as high ones: 0.5 gives
  // 10^-5.1, written as 0.000008.
  auto flip = [&] { return ",flip=" + std::to_string(std::pow(10.0, -6.5 + 2.8 * unit(rng))); };
  // Between 0.02 and 0.60, so even the highest rate leaves some writes right and a retry has a
  // chance.
  auto wfault = [&] { return ",wfault=" + std::to_string(0.02 + 0.58 * unit(rng)); };
  switch (rng() % 7) {
    case 0:
      return f;  // none: the step must simply work
    case 1:
      return f + flip();
    case 2:
      return f + wfault();
    case 3:
      // From 0 up to and including the fault-free count. With 12 commands the draw is 0 to 12, so
      // the last value lies at the very end of what the clean step needed.
      return f + ",hsstop=" + std::to_string(rng() % (commands + 1));
    case 4:
      // Counted from 1, unlike the stop above: with 12 commands it names one of 1 to 12.
      return f + ",failcmd=" + std::to_string(1 + rng() % commands);
    case 5:
      // The range covers the whole clean step, both ends included. Retries can make the faulty
      // step longer than the clean one, but the cut is still placed by the clean length.
      return f + ",powercut=" + std::to_string(rng() % (clean.accesses + 1));
    default:
      return f + flip() + wfault() +
             (rng() % 2 == 0 ? ",powercut=" + std::to_string(rng() % (clean.accesses + 1)) : "");
  }
}

// Holds the state of one seed. The two players and the counts belong to RunSoak and are only
// referred to, so they must outlive this object; contents_ and rows_ start empty for each seed.
class SoakRun {
 public:
  SoakRun(const SoakOptions& options, PlayerJobs& run, PlayerJobs& ref, Counts& counts,
          std::FILE* out)
      : options_(options), run_(run), ref_(ref), counts_(counts), out_(out) {}

  // False when the run broke the invariant.
  bool Go(std::uint64_t seed) {
    seed_ = seed;
    rng_.seed(seed);
    // 150 to 399 blocks.
    const int blocks = 150 + static_cast<int>(rng_() % 250);
    std::string options = "blocks=" + std::to_string(blocks);
    if (rng_() % 10 < 3) {
      const int bad = 1 + static_cast<int>(rng_() % 3);
      for (int i = 0; i < bad; ++i) {
        // Bad blocks are drawn from 2 to blocks - 1, so blocks 0 and 1 are never among them. Three
        // draws might give ",bad=17+203+88"; the same number may come up twice.
        options += (i == 0 ? ",bad=" : "+") + std::to_string(2 + rng_() % (blocks - 2));
      }
    }
    // The PC files of earlier runs go; ten thousand runs would otherwise pile them up.
    std::error_code ignored;
    // This has to come before NewFiles, or it would delete the files this run is about to upload.
    // Only regular files directly in the folder go; the download folders below it are emptied by
    // the code that fills them.
    for (const fs::directory_entry& f : fs::directory_iterator(run_.folder(), ignored)) {
      if (f.is_regular_file() && f.path().extension() != ".img") fs::remove(f.path(), ignored);
    }
    std::string error;
    if (!run_.FreshPlayer(options, &error)) return Broken("cannot make the player: " + error);
    // Only run_ is set up. ref_ needs no player of its own, as Step copies run_'s image over its
    // image before each use.
    const CallOutcome seeded = run_.Upload(NewFiles("s", 2, 3));
    if (seeded.Failed()) return Broken("the two files do not go on without faults");
    // Counted after the set-up, so a seed whose set-up breaks adds to the corruptions but not to
    // the runs.
    ++counts_.runs;
    for (StepKind kind : kSteps) {
      bool goOn = true;
      if (!Step(kind, &goOn)) return false;
      // A damaged directory ends the run without breaking it: the next step would need a readable
      // and correct state to start from.
      if (!goOn) break;
    }
    return true;
  }

 private:
  std::vector<std::string> NewFiles(const char* tag, int count, int maxBlocks) {
    std::vector<std::string> paths;
    for (int k = 0; k < count; ++k) {
      const char* ext = rng_() % 2 == 0 ? ".mp3" : ".txt";
      const std::string name = tag + std::to_string(seed_) + "-" + std::to_string(k) + ext;
      // The size is never 0: with maxBlocks 3 it is 1 to 24576 bytes. Ends inside a block are
      // therefore common, and whole multiples of 8192 are possible.
      const std::size_t size = 1 + rng_() % (static_cast<std::uint64_t>(maxBlocks) * 8192);
      // The bytes are recorded before the upload is tried and stay recorded if it fails. Names
      // that never reach the player do no harm, because the checks look up only names that are
      // stored or downloaded.
      contents_[name] = FileBytes(size, rng_());
      paths.push_back(run_.PcFile(name, contents_[name]));
    }
    return paths;
  }

  // The clean and the faulty call both go through here with the same uploads_ and rows_, so the
  // fault text is the only difference between them.
  CallOutcome Do(PlayerJobs& jobs, StepKind kind, const std::string& faults) {
    switch (kind) {
      case StepKind::kUpload:
        return jobs.Upload(uploads_, faults);
      case StepKind::kList:
        return jobs.List(faults);
      case StepKind::kDownload: {
        const std::string into = jobs.folder() + "/downloads";
        std::error_code ignored;
        // A file left by an earlier seed would not be in this run's contents_, and Downloads would
        // report it as one the player made up.
        fs::remove_all(into, ignored);
        fs::create_directories(into);
        return jobs.Download(rows_, into, faults);
      }
      case StepKind::kDelete:
        return jobs.Delete(rows_, faults);
    }
    return {};
  }

  // Chooses the step's input, runs it clean on ref_ and then with faults on run_, and sorts the
  // result into one outcome. Returns false only through a broken invariant; goOn is cleared when
  // the failure was permitted but the directory is no longer fit for another step.
  bool Step(StepKind kind, bool* goOn) {
    const StoredState before = ReadStored(run_.image());
    if (!before.readable)
      return Broken("the directory is unreadable before the " + std::string(Name(kind)));
    rows_.clear();
    if (kind == StepKind::kUpload) uploads_ = NewFiles("u", 3, 4);
    if (kind == StepKind::kDownload) {
      for (std::size_t i = 0; i < before.entries.size(); ++i) rows_.push_back(static_cast<int>(i));
    }
    // With no entries rows_ stays empty and the delete is called with no rows; Took allows for
    // that.
    if (kind == StepKind::kDelete && !before.entries.empty()) {
      rows_.push_back(static_cast<int>(rng_() % before.entries.size()));
    }
    // The copy must be taken before run_ does the step, so that both start from the same image.
    fs::copy_file(run_.image(), ref_.image(), fs::copy_options::overwrite_existing);
    const CallOutcome clean = Do(ref_, kind, "");
    const StoredState cleanAfter = ReadStored(ref_.image());
    // Drawn after the clean run, since its command and access counts set the ranges.
    const std::string faults = DrawFaults(rng_, clean);
    const CallOutcome got = Do(run_, kind, faults);
    const StoredState after = ReadStored(run_.image());

    ++counts_.steps;
    counts_.recovered += static_cast<std::uint64_t>(got.recovered);
    counts_.gaveUp += static_cast<std::uint64_t>(got.gaveUp);
    counts_.faults.flippedReads += got.faults.flippedReads;
    counts_.faults.wrongWrites += got.faults.wrongWrites;
    counts_.faults.unanswered += got.faults.unanswered;
    // This field is a flag and not a count, so it cannot be added up; the cuts are counted in
    // powerCuts_ instead.
    counts_.faults.powerCut = false;
    powerCuts_ += got.faults.powerCut ? 1 : 0;

    // Set only now, so a directory found unreadable at the top of Step is reported under the name
    // of the step before it, the one that left it so.
    what_ = std::string(Name(kind)) + " with '" + faults.substr(1) + "'";
    // Protocol violations and stray messages break the invariant whether the step succeeded or
    // failed, so they are looked at before the outcome.
    for (const std::string& v : got.violations) return Broken("protocol: " + v);
    for (const std::string& s : got.strays) return Broken("message: " + s);
    if (!got.Failed()) {
      // Faults can only take away from a step, so a success that the clean run did not have means
      // that an error went unreported.
      if (clean.Failed()) return Broken("succeeded under faults but fails without them");
      if (!(after == cleanAfter)) {
        return Broken("reported success, stored " + after.Describe() + " instead of " +
                      cleanAfter.Describe());
      }
      ++counts_.succeeded;
      // Before Verify, so that a deleted file is already gone from contents_ when the rows left
      // are checked.
      Took(kind, before);
      if (kind == StepKind::kDownload) return Downloads(true);
      return Verify(after);
    }
    if (got.errors.empty()) return Broken("failed without a system message");
    // The files on the PC are checked before the directory is compared, because an unchanged
    // directory says nothing about what the download wrote.
    if (kind == StepKind::kDownload && !Downloads(false)) return false;
    // Tested first: where a step changes nothing even when it works, as with a list, before and
    // cleanAfter are equal and the failure counts as clean.
    if (after == before) {
      ++counts_.failedClean;
      return true;
    }
    // The step reported a failure, yet its new directory is complete. It is treated as done, so a
    // deleted row's file leaves contents_ and the next step starts from the new state.
    if (got.endedInMapWrite && after == cleanAfter) {
      ++counts_.failedMapWritten;
      Took(kind, before);
      return Verify(after);
    }
    if (got.endedInMapWrite) {
      // Block 0 itself is torn or holds a wrong byte: neither directory, but reported. No row
      // may download other bytes than were uploaded under its name.
      const DownloadCheck check = CheckDownloads(run_, after, contents_, run_.folder() + "/check");
      if (!check.Safe())
        return Broken("block 0 damaged, " + after.Describe() + ": " + check.wrong[0]);
      ++counts_.mapDamaged;
      {
        std::fprintf(out_,
                     "  seed %llu: %s: failed in block 0's write, left %s, %d of %d rows right\n",
                     static_cast<unsigned long long>(seed_), what_.c_str(),
                     after.Describe().c_str(), check.right, check.rows);
      }
      *goOn = false;
      return true;
    }
    if (kind == StepKind::kDelete) {
      // The rows after a deleted one move down; a failure between those writes and block 0
      // leaves a row twice or a row whose blocks are another's. That must be safe: no row
      // may download other bytes than were uploaded under its name.
      const DownloadCheck check = CheckDownloads(run_, after, contents_, run_.folder() + "/check");
      if (!check.Safe())
        return Broken("delete failed and left " + after.Describe() + ": " + check.wrong[0]);
      ++counts_.damagedByDelete;
      if (options_.verbose) {
        std::fprintf(out_, "  seed %llu: %s: failed, left %s\n",
                     static_cast<unsigned long long>(seed_), what_.c_str(),
                     after.Describe().c_str());
      }
      *goOn = false;
      return true;
    }
    // What remains is a change of the directory by a failed upload, list or download outside block
    // 0's write, and none of those is permitted.
    return Broken("failed (" + OneLine(got.errors.back()) + ") and left " + after.Describe() +
                  " instead of " + before.Describe());
  }

  // What a successful step changed in the files the player should hold.
  void Took(StepKind kind, const StoredState& before) {
    if (kind == StepKind::kDelete && !rows_.empty()) {
      // rows_ are indexes into the directory as it was before the delete; in the new one the same
      // index may be another file.
      contents_.erase(before.entries[static_cast<std::size_t>(rows_[0])].name);
    }
  }

  // Every row of a state the step left downloads byte for byte.
  bool Verify(const StoredState& state) {
    const DownloadCheck check =
        CheckDownloads(run_, state, Expected(state), run_.folder() + "/check");
    if (check.AllRight()) return true;
    return Broken("stored " + state.Describe() + ", but " +
                  (check.wrong.empty() ? check.refused[0] : check.wrong[0]));
  }

  // Keeps only the files named in the state. A stored name without uploaded bytes is left out, and
  // CheckDownloads then reports that row.
  Contents Expected(const StoredState& state) const {
    Contents expected;
    for (const StoredEntry& e : state.entries) {
      auto it = contents_.find(e.name);
      if (it != contents_.end()) expected[e.name] = it->second;
    }
    return expected;
  }

  // The files a download step wrote: all of them right after a success; after a failure the
  // completed ones right and at most one cut short (the PC file is kept as far as it came).
  bool Downloads(bool succeeded) {
    int partial = 0;
    std::size_t files = 0;
    for (const fs::directory_entry& f : fs::directory_iterator(run_.folder() + "/downloads")) {
      ++files;
      const std::string name = f.path().filename().string();
      const auto expected = contents_.find(name);
      // An unknown name is wrong even after a failure.
      if (expected == contents_.end()) return Broken("the download wrote '" + name + "'");
      const std::string bytes = ReadWhole(f.path());
      if (bytes == expected->second) continue;
      // A short file passes only after a failure and only as an exact beginning of the upload:
      // 8192 bytes left of 9000 are accepted if they are the first 8192. An empty file passes too;
      // a file of full length with one wrong byte does not.
      if (succeeded || bytes.size() >= expected->second.size() ||
          expected->second.compare(0, bytes.size(), bytes) != 0) {
        return Broken("'" + name + "' downloaded with other bytes than were uploaded");
      }
      ++partial;
    }
    // Only a success promises one file per row; after a failure the rows not reached have none.
    if (succeeded && files != rows_.size())
      return Broken("the download brought back too few files");
    if (partial > 1) return Broken("more than one file cut short");
    counts_.partialDownloads += static_cast<std::uint64_t>(partial);
    return true;
  }

  // Each call counts one corruption and returns false, so callers can return its result directly.
  // The line printed gives the seed, which is what is needed to repeat the run.
  bool Broken(const std::string& why) {
    ++counts_.corruptions;
    std::fprintf(out_, "  seed %llu: %s: %s\n", static_cast<unsigned long long>(seed_),
                 what_.c_str(), why.c_str());
    return false;
  }

 public:
  std::uint64_t powerCuts_ = 0;

 private:
  const SoakOptions& options_;
  PlayerJobs& run_;
  PlayerJobs& ref_;
  Counts& counts_;
  std::FILE* out_;
  std::uint64_t seed_ = 0;
  std::mt19937_64 rng_;
  Contents contents_;
  std::vector<std::string> uploads_;
  std::vector<int> rows_;
  std::string what_ = "set-up";
};

}  // namespace

bool RunSoak(const SoakOptions& options, std::FILE* out) {
  std::error_code ignored;
  // The whole folder is deleted with everything in it, so it must not hold anything worth keeping.
  fs::remove_all(options.folder, ignored);
  PlayerJobs run(options.folder + "/run");
  PlayerJobs ref(options.folder + "/ref");
  Counts counts;
  std::uint64_t powerCuts = 0;
  for (std::uint64_t i = 0; i < options.runs; ++i) {
    SoakRun one(options, run, ref, counts, out);
    // The result is not needed here: Broken has already counted the corruption, and the remaining
    // seeds still run.
    one.Go(options.firstSeed + i);
    powerCuts += one.powerCuts_;
  }
  const std::uint64_t injected =
      counts.faults.flippedReads + counts.faults.wrongWrites + counts.faults.unanswered + powerCuts;
  std::fprintf(out, "soak: %llu runs (seeds %llu to %llu), %llu steps\n",
               static_cast<unsigned long long>(counts.runs),
               static_cast<unsigned long long>(options.firstSeed),
               static_cast<unsigned long long>(options.firstSeed + options.runs - 1),
               static_cast<unsigned long long>(counts.steps));
  // Pads the label to 34 characters and the number to 9, so that the table stays in columns.
  auto line = [out](const char* label, std::uint64_t n, const std::string& more = "") {
    std::fprintf(out, "  %-34s %9llu%s\n", label, static_cast<unsigned long long>(n), more.c_str());
  };
  line("faults injected", injected,
       "  (" + std::to_string(counts.faults.flippedReads) + " flipped reads, " +
           std::to_string(counts.faults.wrongWrites) + " wrong writes, " +
           std::to_string(counts.faults.unanswered) + " unanswered commands, " +
           std::to_string(powerCuts) + " power cuts)");
  line("retries that recovered", counts.recovered,
       "  (operations that failed an attempt, then succeeded; " + std::to_string(counts.gaveUp) +
           " ran out of attempts)");
  line("steps that succeeded", counts.succeeded);
  line("steps failed cleanly", counts.failedClean, "  (a system message, the directory as before)");
  line("failed in block 0's write", counts.failedMapWritten,
       "  (a system message, the new directory stored)");
  line("block 0 left torn or wrong", counts.mapDamaged,
       "  (a system message in block 0's write, no row downloads wrong bytes)");
  line("deletes that left a damaged list", counts.damagedByDelete,
       "  (a system message, no row downloads wrong bytes)");
  line("downloads cut short", counts.partialDownloads,
       "  (after a failure, the file kept as far as it came)");
  line("corruptions", counts.corruptions);
  // The same counts on one line, for scripts that add up several soaks.
  std::fprintf(
      out,
      "soak-counts runs=%llu steps=%llu faults=%llu flipped=%llu wrong=%llu "
      "unanswered=%llu cuts=%llu recovered=%llu gaveup=%llu succeeded=%llu clean=%llu "
      "mapwritten=%llu mapdamaged=%llu damaged=%llu partial=%llu corruptions=%llu\n",
      static_cast<unsigned long long>(counts.runs), static_cast<unsigned long long>(counts.steps),
      static_cast<unsigned long long>(injected),
      static_cast<unsigned long long>(counts.faults.flippedReads),
      static_cast<unsigned long long>(counts.faults.wrongWrites),
      static_cast<unsigned long long>(counts.faults.unanswered),
      static_cast<unsigned long long>(powerCuts), static_cast<unsigned long long>(counts.recovered),
      static_cast<unsigned long long>(counts.gaveUp),
      static_cast<unsigned long long>(counts.succeeded),
      static_cast<unsigned long long>(counts.failedClean),
      static_cast<unsigned long long>(counts.failedMapWritten),
      static_cast<unsigned long long>(counts.mapDamaged),
      static_cast<unsigned long long>(counts.damagedByDelete),
      static_cast<unsigned long long>(counts.partialDownloads),
      static_cast<unsigned long long>(counts.corruptions));
  // A set-up that failed counts as a corruption too, so it also makes the soak fail.
  return counts.corruptions == 0;
}

}  // namespace mpman::robustness
