/*
 * Keeps a progress view in memory, changes it through window-style calls, and shows it as a single
 * line of text on a stream. The setters only store values and mark the view dirty; DrainEvents
 * then flushes it according to the mode and afterwards looks for a pending interrupt. A line must
 * be opened first, since field and bar calls made while it is closed are dropped. Planned items
 * run alongside this: a changed label can end one item and begin the next. Everything else printed
 * here first clears the drawn line.
 */
#include "ui/console/console_ui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ui/console/interrupt.h"
#include "ui/progress_window.h"
#include "ui/resource_ids.h"

namespace mpman::console {
namespace {

constexpr int kDefaultWidth = 80;

bool Same(WindowRef window, const void* anchor) {
  return reinterpret_cast<const void*>(window) == anchor;
}

}  // namespace

ConsoleUi::ConsoleUi(ProgressMode mode, std::FILE* stream, Clock& clock)
    : mode_(mode), stream_(stream), clock_(clock) {}

// The handle is the same address for every opening, so the open flag is what makes calls with a
// handle from a closed window do nothing.
bool ConsoleUi::IsProgress(WindowRef window) const {
  return progressOpen_ && Same(window, &progress_);
}
bool ConsoleUi::IsBar(WindowRef window) const {
  return progressOpen_ && Same(window, &bar_);
}

// ---- Progress window ---------------------------------------------------------------------

void ConsoleUi::OpenLine() {
  progressOpen_ = true;
  SetCancellable(true);
  view_ = ProgressView{};
  dirty_ = false;
  newItem_ = false;
  lastLine_.clear();
  lastPrintedTenth_ = -1;
}

// The view is kept, so currentItem still answers after closing. An active item is not ended here;
// that is left to FinishItem or the next item.
void ConsoleUi::CloseLine() {
  if (!progressOpen_) return;
  ClearLine();
  progressOpen_ = false;
  SetCancellable(false);
}

WindowRef ConsoleUi::CreateProgressWindow(WindowRef) {
  OpenLine();
  return Token(&progress_);
}

void ConsoleUi::DestroyWindow(WindowRef window) {
  if (IsProgress(window)) CloseLine();
}

// Controls other than the bar have no handle of their own: the window comes back, and
// SetControlText tells them apart by id.
WindowRef ConsoleUi::GetControl(WindowRef window, int id) {
  if (IsProgress(window) && id == ids::kProgressBar) return Token(&bar_);
  return window;
}

void ConsoleUi::SetField(LineField id, const std::string& value) {
  if (!progressOpen_) return;
  std::string* field = nullptr;
  switch (id) {
    case LineField::kLabel:
      field = &view_.label;
      break;
    case LineField::kPercent:
      field = &view_.percent;
      break;
    case LineField::kElapsed:
      field = &view_.elapsed;
      break;
    case LineField::kEstimate:
      field = &view_.estimate;
      break;
    case LineField::kAvail:
      field = &view_.avail;
      break;
    case LineField::kUsed:
      field = &view_.used;
      break;
    case LineField::kRemain:
      field = &view_.remain;
      break;
    case LineField::kEntries:
      field = &view_.entries;
      break;
  }
  // Unchanged text causes no redraw, and the same label set again begins no item unless another
  // label or a fresh OpenLine came between.
  if (*field == value) return;
  *field = value;
  if (id == LineField::kLabel) BeginItem(value);
  Changed(id == LineField::kLabel);
}

void ConsoleUi::SetControlText(WindowRef window, int id, const char* text) {
  if (!IsProgress(window)) return;
  const std::string value = text != nullptr ? text : "";
  switch (id) {
    case ids::kItemLabel:
      return SetField(LineField::kLabel, value);
    case ids::kPercentText:
      return SetField(LineField::kPercent, value);
    case ids::kTimeText:
      return SetField(LineField::kElapsed, value);
    case ids::kEstimateText:
      return SetField(LineField::kEstimate, value);
    case ids::kAvailMem:
      return SetField(LineField::kAvail, value);
    case ids::kUsedMem:
      return SetField(LineField::kUsed, value);
    case ids::kRemMem:
      return SetField(LineField::kRemain, value);
    case ids::kEntries:
      return SetField(LineField::kEntries, value);
    default:
      return;
  }
}

void ConsoleUi::StartBar(int low, int high) {
  if (!progressOpen_) return;
  // A new range starts a new item: the line shows the share of this item alone, so the bar
  // and the per-item texts start again.
  view_.barLow = low;
  view_.barHigh = high;
  view_.barPosition = low;
  view_.percent.clear();
  view_.elapsed.clear();
  view_.estimate.clear();
  // Without this, an item following one that reached 100 per cent would print no tenths, as 1 is
  // not above 10.
  lastPrintedTenth_ = -1;
}

void ConsoleUi::SetBarRange(WindowRef bar, int low, int high) {
  if (IsBar(bar)) StartBar(low, high);
}

void ConsoleUi::SetBarStep(WindowRef, int) {}

// The search for labels starts over at index 0, and an item still active is dropped without its
// end line.
void ConsoleUi::SetItems(std::vector<std::string> labels, ItemReporter* reporter) {
  itemLabels_ = std::move(labels);
  reporter_ = reporter;
  item_ = -1;
  itemActive_ = false;
}

double ConsoleUi::Since(std::uint64_t start) const {
  return static_cast<double>(clock_.Milliseconds() - start) / 1000.0;
}

void ConsoleUi::BeginItem(const std::string& label) {
  if (reporter_ == nullptr) return;
  // The next planned item of this label; the same label may come twice (two files of one
  // name), so the search goes on from the item before.
  int found = -1;
  // With labels a, b, a and item 0 under way, a new label "a" gives item 2 and passes over b for
  // good.
  for (int i = item_ + 1; i < static_cast<int>(itemLabels_.size()); ++i) {
    if (itemLabels_[static_cast<std::size_t>(i)] == label) {
      found = i;
      break;
    }
  }
  // A label that was not planned leaves the current item running.
  if (found < 0) return;
  // Must come before item_ and itemStart_ change, because the end line is made from both.
  FinishItem();
  // Set only for the first item found after SetItems, so the live text gets the time of the whole
  // run while an end line gets its own item's time.
  if (item_ < 0) runStart_ = clock_.Milliseconds();
  item_ = found;
  itemActive_ = true;
  itemStart_ = clock_.Milliseconds();
  if (mode_ == ProgressMode::kPlain) {
    ClearLine();
    std::fprintf(stream_, "%s\n", reporter_->StartLine(item_).c_str());
    std::fflush(stream_);
  }
}

void ConsoleUi::FinishItem() {
  // A second call prints nothing, so each item gets at most one end line.
  if (!itemActive_ || reporter_ == nullptr) return;
  itemActive_ = false;
  if (mode_ == ProgressMode::kPlain) {
    ClearLine();
    std::fprintf(stream_, "%s\n", reporter_->EndLine(item_, Since(itemStart_)).c_str());
    std::fflush(stream_);
  }
}

void ConsoleUi::MoveBar(int delta) {
  if (!progressOpen_) return;
  long position = static_cast<long>(view_.barPosition) + delta;
  position = std::clamp<long>(position, view_.barLow, view_.barHigh);
  view_.barPosition = static_cast<int>(position);
  Changed(false);
}

void ConsoleUi::MoveBar(WindowRef bar, int delta) {
  if (IsBar(bar)) MoveBar(delta);
}

void ConsoleUi::SetBarPosition(int position) {
  if (!progressOpen_) return;
  // The upper bound is never below the lower, as std::clamp requires: a range of 5 to 3 gives
  // position 5.
  const int clamped = std::clamp(position, view_.barLow, std::max(view_.barLow, view_.barHigh));
  if (clamped == view_.barPosition) return;
  view_.barPosition = clamped;
  Changed(false);
}

void ConsoleUi::SetBarPosition(WindowRef bar, int position) {
  if (IsBar(bar)) SetBarPosition(position);
}

void ConsoleUi::Pump() {
  DrainEvents(Token(&progress_));
}

void ConsoleUi::DrainEvents(WindowRef) {
  // The line is drawn here, as a window repaints while its thread's queue is drained: once
  // per block, whatever number of controls the refresh before it changed.
  if (progressOpen_) Flush();
  // Looked at even when no line is open.
  if (!TakeInterrupt()) return;
  if (cancelToken_ != nullptr) {
    cancelToken_->Cancel();
  } else {
    ProgressWindowCommand(ids::kCancel);
  }
}

int ConsoleUi::LineWidth() const {
  if (width_ > 0) return width_;
  struct winsize size {};
  // The call fails when the stream is no terminal, and a terminal may report zero columns; both
  // fall back to the default.
  if (ioctl(fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

void ConsoleUi::Changed(bool newItem) {
  dirty_ = true;
  // Only ever raised here and lowered in Flush, so a percent change after a label change does not
  // hide the new item.
  if (newItem) newItem_ = true;
}

void ConsoleUi::Flush() {
  if (!dirty_) return;
  dirty_ = false;
  bool newItem = newItem_;
  newItem_ = false;
  switch (mode_) {
    case ProgressMode::kQuiet:
      return;
    case ProgressMode::kLive:
      Draw();
      return;
    case ProgressMode::kPlain: {
      // A planned item has its own lines at its begin and end.
      if (itemActive_) return;
      // 37 per cent gives tenth 3. A jump from 15 to 42 prints one line, not three, and below 10
      // only a new label prints.
      int tenth = ShownPercent(view_) / 10;
      bool print = (newItem && !view_.label.empty()) || (tenth > lastPrintedTenth_ && tenth > 0);
      if (!print) return;
      // A new label at 20 per cent after 50 keeps the mark at 5, so tenths 3 to 5 stay silent
      // until StartBar resets it.
      lastPrintedTenth_ = std::max(lastPrintedTenth_, tenth);
      std::fprintf(stream_, "%s\n", RenderProgressLine(Shown(), 0).c_str());
      std::fflush(stream_);
      return;
    }
  }
}

ProgressView ConsoleUi::Shown() const {
  ProgressView shown = view_;
  // Only the copy gets the default; view_ keeps the empty label, which Flush tests.
  if (shown.label.empty()) shown.label = defaultLabel_;
  if (itemActive_ && mode_ == ProgressMode::kLive) {
    // reporter_ is not null here: BeginItem sets itemActive_ only with a reporter, and SetItems
    // clears it whenever the reporter changes.
    shown.extra = reporter_->LiveText(item_, ShownPercent(view_), Since(runStart_));
  }
  return shown;
}

void ConsoleUi::Draw() {
  std::string line = RenderProgressLine(Shown(), LineWidth(), &layout_);
  // Equal text is still drawn again after ClearLine, since the line is then no longer on the
  // screen.
  if (lineDrawn_ && line == lastLine_) return;
  // The carriage return goes back to the first column and the escape sequence erases what a longer
  // line left behind. No newline follows, so the next draw overwrites this one.
  std::fprintf(stream_, "\r%s\x1b[K", line.c_str());
  std::fflush(stream_);
  lastLine_ = line;
  lineDrawn_ = true;
  SetLineOpen(true);
}

void ConsoleUi::ClearLine() {
  // Only Draw sets the flag, and only live mode draws, so plain output never gets escape
  // sequences.
  if (!lineDrawn_) return;
  std::fputs("\r\x1b[K", stream_);
  std::fflush(stream_);
  lineDrawn_ = false;
  SetLineOpen(false);
  lastLine_.clear();
}

// ---- Message box -------------------------------------------------------------------------

void ConsoleUi::ShowMessage(WindowRef, const char* text, const char* caption) {
  ClearLine();
  std::string shown = text != nullptr ? text : "";
  // Recorded before the sink is tried, so messages() holds the text whichever way it goes.
  messages_.push_back(shown);
  if (messageSink_) {
    messageSink_(shown);
    return;
  }
  std::fprintf(stream_, "%s: %s", caption != nullptr ? caption : "", shown.c_str());
  if (shown.empty() || shown.back() != '\n') std::fputc('\n', stream_);
  std::fflush(stream_);
}

void ConsoleUi::Note(const std::string& line) {
  ClearLine();
  std::fprintf(stream_, "%s\n", line.c_str());
  std::fflush(stream_);
}

// ---- What a terminal does not have ---------------------------------------------------------
// mpman calls the player session, not the plug-in's modes: there is no host list box and no
// contents dialog on a terminal.

int ConsoleUi::HostListCount(WindowRef) {
  return 0;
}

void ConsoleUi::HostListText(WindowRef, int, char* buffer, std::size_t size) {
  // A buffer of size zero is left untouched.
  if (size != 0) buffer[0] = '\0';
}

int ConsoleUi::RunContentsDialog(WindowRef, ContentsDialogHandler&) {
  return -1;
}

void ConsoleUi::EndDialog(WindowRef, int) {}
void ConsoleUi::EnableWindow(WindowRef, bool) {}
void ConsoleUi::ListReset(WindowRef, int) {}
void ConsoleUi::ListSetTabStops(WindowRef, int, const int*, int) {}
void ConsoleUi::ListSetHorizontalExtent(WindowRef, int, int) {}
void ConsoleUi::ListAddString(WindowRef, int, const char*) {}
void ConsoleUi::ListDeleteString(WindowRef, int, int) {}

int ConsoleUi::ListGetSelItems(WindowRef, int, int*, int) {
  return 0;
}

}  // namespace mpman::console
