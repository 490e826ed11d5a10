/*
 * Draws the progress line of one job on the session's ConsoleUi and carries Ctrl-C to the job
 * through a cancel token. The constructor opens the line and binds this sink and the token into
 * the job that session calls take. File and scan callbacks share one percentage path, while the
 * format's callbacks track the share still ahead. Both move the bar by differences, so the
 * remembered values must match where the bar stands.
 */
#include "cli/console_job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ui/console/interrupt.h"

namespace mpman::cli {
namespace {

using Field = console::ConsoleUi::LineField;

// Minutes are not carried into hours: 75 gives "1:15" and 3600 gives "60:00".
std::string MinutesSeconds(std::int32_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                static_cast<unsigned>(seconds % 60));
  return text;
}

std::string Percent(unsigned percent) {
  return std::to_string(percent) + " %";
}

}  // namespace

ConsoleJob::ConsoleJob(Session& session) : session_(session), clock_(session.clock()) {
  if (!console::InstallInterruptHandler()) {
    session.Tell(std::string("cannot catch Ctrl-C: ") + std::strerror(errno));
  }
  session.ui().SetCancelToken(&cancel_);
  session.ui().OpenLine();
  open_ = true;
  // The job points at this object and its token, so it is valid only while this object lives.
  job_ = player::Job{this, &cancel_};
}

ConsoleJob::~ConsoleJob() {
  Close();
  // The session outlives this object, so its UI must let go of the token before the token is
  // destroyed.
  session_.ui().SetCancelToken(nullptr);
}

void ConsoleJob::Close() {
  // Lets the destructor run after an early Close without closing the line twice.
  if (!open_) return;
  session_.ui().CloseLine();
  open_ = false;
}

void ConsoleJob::Begin(const std::string& label) {
  if (!open_) return;
  session_.ui().StartBar(0, 100);
  session_.ui().SetField(Field::kLabel, label);
}

void ConsoleJob::ShowFigures(std::int64_t availMb, std::int64_t usedMb, std::int64_t remainMb,
                             std::int64_t entries) {
  if (!open_) return;
  console::ConsoleUi& ui = session_.ui();
  ui.SetField(Field::kAvail, std::to_string(availMb) + " MB");
  ui.SetField(Field::kUsed, std::to_string(usedMb) + " MB");
  ui.SetField(Field::kRemain, std::to_string(remainMb) + " MB");
  ui.SetField(Field::kEntries, std::to_string(entries));
}

void ConsoleJob::BeginShare() {
  // The bar shows the share of this file: the file before left it where its last block did.
  session_.ui().SetBarPosition(0);
  startTime_ = clock_.CalendarSeconds();
  // Must be reset together with the bar, since ShowShare moves the bar by the difference from this
  // value.
  lastShown_ = 0;
}

void ConsoleJob::ShowTimes(unsigned percent, std::int32_t elapsed) {
  console::ConsoleUi& ui = session_.ui();
  ui.SetField(Field::kPercent, Percent(percent));
  ui.SetField(Field::kElapsed, MinutesSeconds(elapsed));
  // The projected duration of the whole, not the time left.
  if (percent != 0) {
    // 30 seconds at 25 percent project 120 seconds, shown as "2:00". At 0 percent there is nothing
    // to divide by.
    ui.SetField(Field::kEstimate,
                MinutesSeconds(elapsed * 100 / static_cast<std::int32_t>(percent)));
  }
}

void ConsoleJob::ShowShare(std::uint32_t done, std::uint32_t total) {
  // An empty file or scan has no share, and this keeps the division below from dividing by zero.
  if (total == 0) return;
  // Unsigned 32-bit product and truncating division, kept as 16 bits.
  const auto percent = static_cast<std::uint16_t>(done * 100u / total);
  if (percent == lastShown_ || percent == 0) return;
  // Going from 3 of 12 blocks (25) to 3 more (50) moves the bar by 25.
  session_.ui().MoveBar(static_cast<int>(percent) - static_cast<int>(lastShown_));
  lastShown_ = percent;
  ShowTimes(percent, static_cast<std::int32_t>(clock_.CalendarSeconds() - startTime_));
}

void ConsoleJob::FileBegins(const player::FileProgress&) {
  BeginShare();
}

void ConsoleJob::FileMoves(const player::FileProgress& file) {
  ShowShare(file.blocksDone, file.blocksTotal);
}

void ConsoleJob::ScanBegins() {
  BeginShare();
}

void ConsoleJob::ScanMoves(std::int32_t blocksDone, std::int32_t blocksTotal) {
  ShowShare(static_cast<std::uint32_t>(blocksDone), static_cast<std::uint32_t>(blocksTotal));
}

void ConsoleJob::FormatBegins() {
  lastRemaining_ = 0;
}

void ConsoleJob::FormatMoves(int percentDone, std::int32_t elapsedSeconds) {
  // The share still ahead drives the bar; the first refresh moves a fresh bar by about -100,
  // which leaves it at 0.
  const int remaining = 100 - percentDone;
  // With 10 percent done first, the move is 0 - 90 = -90; at 12 percent it is 90 - 88 = 2.
  session_.ui().MoveBar(lastRemaining_ - remaining);
  lastRemaining_ = remaining;
  ShowTimes(static_cast<unsigned>(percentDone), elapsedSeconds);
}

bool ConsoleJob::KeepGoing() {
  // Pumping comes first, so that a Ctrl-C taken here already stops the job before its next block.
  session_.ui().Pump();
  return !cancel_.cancelled();
}

}  // namespace mpman::cli
