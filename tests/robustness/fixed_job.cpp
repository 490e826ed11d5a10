/*
 * Builds the reference for the runs with faults by doing the job once without any. PrepareFixedJob
 * works out in memory what the player should hold in each of three states, then runs the seeding,
 * the upload and the delete in that order. After each step it reads the stored state, lets Reached
 * check it by downloading, and copies the image file. The first step that fails ends the job, and
 * no later step is tried.
 */
#include "tests/robustness/fixed_job.h"

#include <filesystem>

#include "tests/robustness/job_files.h"

namespace mpman::robustness {
namespace {

namespace fs = std::filesystem;

// The states the runs compare with must themselves download right.
bool Reached(PlayerJobs& jobs, const CallOutcome& call, const Reference& ref, int index,
             std::FILE* out) {
  const DownloadCheck check =
      CheckDownloads(jobs, ref.state[index], ref.contents[index], jobs.folder() + "/check");
  if (!call.Failed() && check.AllRight()) return true;
  std::fprintf(out, "the job does not work without faults (step %d)\n", index);
  for (const std::string& e : call.errors) std::fprintf(out, "  shown: %s\n", OneLine(e).c_str());
  for (const std::string& e : check.refused) std::fprintf(out, "  %s\n", e.c_str());
  for (const std::string& e : check.wrong) std::fprintf(out, "  %s\n", e.c_str());
  return false;
}

}  // namespace

// ref must come in empty: uploads is appended to, so paths left from an earlier use would be
// uploaded again.
bool PrepareFixedJob(PlayerJobs& jobs, int blocks, Reference* ref, std::FILE* out) {
  std::string error;
  if (!jobs.FreshPlayer("blocks=" + std::to_string(blocks), &error)) {
    std::fprintf(out, "cannot make the player: %s\n", error.c_str());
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
  // kDeletedRow is 1, so old-two.txt goes; this counts on the player listing its rows in upload
  // order.
  ref->contents[2].erase(before[kDeletedRow].name);

  const CallOutcome seeding = jobs.Upload(seeded);
  // Pointers, because ref->upload and ref->remove are filled only inside the loop, just before
  // Reached looks at them.
  const CallOutcome* steps[3] = {&seeding, &ref->upload, &ref->remove};
  for (int i = 0; i < 3; ++i) {
    if (i == 1) ref->upload = jobs.Upload(ref->uploads);
    if (i == 2) ref->remove = jobs.Delete({kDeletedRow});
    ref->state[i] = ReadStored(jobs.image());
    if (!Reached(jobs, *steps[i], *ref, i, out)) return false;
    ref->image[i] = jobs.folder() + "/state" + std::to_string(i) + ".img";
    fs::copy_file(jobs.image(), ref->image[i], fs::copy_options::overwrite_existing);
  }
  return true;
}

}  // namespace mpman::robustness
