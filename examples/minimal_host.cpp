// A whole host on the player session: it opens a simulated player, stores a file, lists the
// player, copies the file back, and answers each kind of failure from the status alone.
//   minimal_host IMAGE FILE OUT
#include <cstdio>

#include "player/player_session.h"
#include "sim/sim_player.h"

using namespace mpman::player;

const char* Advice(const Status& s) {
  using K = StatusKind;
  if (s.IsCancelled()) return "cancelled, nothing changed";
  if (s.IsDirectoryWriteFailed())
    return s.readBack == ReadBack::kOld ? "nothing changed" : "check it";
  if (s.IsPlayerAbsent() || s.IsPortUnavailable() || s.IsTimeout() || s.kind == K::kLinkFault ||
      s.kind == K::kVerifyFailed)
    return "check the cable and that the player is on";
  if (s.IsDirectoryNotSound() || s.kind == K::kDirectoryUnreadable ||
      s.kind == K::kDirectoryCorrupt || s.kind == K::kEntryDamaged)
    return "recover, then repair";
  if (s.kind == K::kNoRoom || s.kind == K::kTooManyEntries || s.kind == K::kTooLargeForOneEntry)
    return "delete files to make room";
  return "fix the PC file, the name or the row";  // the PC side, names, rows
}

// 0 when the job is done (also a write whose read-back found it in place), else 1, told.
int Told(const char* job, const Status& status) {
  if (status.JobDone()) return 0;
  std::printf("%s: %s: %s\n", job, status.ToString().c_str(), Advice(status));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  mpman::sim::SimOptions sim;
  sim.image = argv[1];
  std::string error;
  auto port = mpman::sim::SimPlayer::Create(sim, &error);
  SessionOptions options;
  options.port = port.get();
  PlayerSession session(options);
  if (Told("open", session.Open()) || Told("upload", session.Upload({{argv[2], "a.mp3"}}, {})))
    return 1;
  for (const Entry& entry : session.Directory().entries)
    std::printf("%d %s %d bytes\n", entry.position + 1, entry.name.c_str(), entry.size);
  if (Told("download", session.Download(0, argv[3], {}))) return 1;
  // A file that is not there is refused before any block, and told by its kind.
  return Told("upload", session.Upload({{"/no/such/file.mp3", ""}}, {})) == 1 ? 0 : 1;
}
