// The terminal user interface: the UiPlatform of the mpman command line.
//
// - The progress window is one line on the stream (stderr), redrawn in place on a terminal
//   (kLive), printed as plain lines when the stream is no terminal (kPlain: when an item
//   begins and at every tenth per cent), or not shown (kQuiet). Changes are drawn at the
//   next DrainEvents, which the transfers and the format call right after each refresh.
// - Message boxes print "<caption>: <text>" on the stream, in every mode, ending the line
//   when the text does not; or, with a message sink, go to the sink instead.
// - Ctrl-C (ui/console/interrupt.h) reaches the progress window's cancel command, or the
//   cancel token given, at the next DrainEvents.
// - There is no host list box and no contents dialog: mpman runs its jobs on the player
//   session (player/player_session.h), not through the plug-in's modes; RunContentsDialog
//   reports that the dialog cannot be opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "player/player_session.h"
#include "ui/console/progress_line.h"
#include "ui/ui_platform.h"

namespace mpman::console {

enum class ProgressMode { kLive, kPlain, kQuiet };

// What the host says about the items it has planned (files of known size): the lines of the
// plain progress and its own part of the live line. Times are seconds of real time.
class ItemReporter {
 public:
  virtual ~ItemReporter() = default;
  // Plain: when item index begins, and when it has been moved whole.
  virtual std::string StartLine(int index) = 0;
  virtual std::string EndLine(int index, double seconds) = 0;
  // Live: the text after the times, for item index at percent.
  virtual std::string LiveText(int index, int percent, double runSeconds) = 0;
};

class ConsoleUi final : public UiPlatform {
 public:
  // clock times the items for the reporter (their seconds and the rate); not owned.
  ConsoleUi(ProgressMode mode, std::FILE* stream, Clock& clock = SystemClock());

  // The window that stands for the host; owner of everything the core shows.
  WindowRef host() { return Token(&host_); }
  // What the line shows in place of an empty item label (the format sets none).
  void SetDefaultLabel(std::string label) { defaultLabel_ = std::move(label); }
  // The items the next jobs move, by their labels, in order, and who tells about them. An
  // item begins when the label shows it (a label that is not planned is shown as before);
  // it ends when the next item begins or with FinishItem. Plain progress is then one line
  // at each begin and end instead of a line per tenth.
  void SetItems(std::vector<std::string> labels, ItemReporter* reporter);
  // The current item has been moved whole (the host knows once the job has succeeded).
  void FinishItem();
  // The width of the live line; 0 asks the terminal each time it is drawn.
  void SetWidth(int width) { width_ = width; }
  // Prints one line of the host's own (a port problem, a summary) on the stream, clearing
  // the live progress line first so that the two do not mix.
  void Note(const std::string& line);
  // Every text shown in a message box so far.
  const std::vector<std::string>& messages() const { return messages_; }
  // Message boxes go to sink (after the live line is cleared) instead of the stream.
  void SetMessageSink(std::function<void(const std::string& text)> sink) {
    messageSink_ = std::move(sink);
  }
  // Ctrl-C sets token (null: it reaches the progress window's Cancel command, as the Cancel
  // button does); not owned.
  void SetCancelToken(player::CancelToken* token) { cancelToken_ = token; }
  // The item label the progress window shows or showed last (1199).
  const std::string& currentItem() const { return view_.label; }

  // --- The progress line itself, for a host that draws it from its own progress sink -----
  // (cli/), without the window's controls. The progress window's calls below come here.
  enum class LineField { kLabel, kPercent, kElapsed, kEstimate, kAvail, kUsed, kRemain, kEntries };
  // Opens the line (Ctrl-C becomes the cancel), and closes it, clearing what was drawn.
  void OpenLine();
  void CloseLine();
  // A field's text; a new label begins an item. Drawn at the next Pump.
  void SetField(LineField field, const std::string& text);
  // The bar's range, which starts a new item's share: the bar at low, the per-item texts
  // cleared.
  void StartBar(int low, int high);
  // The bar moved by delta, or set to position, within its range.
  void MoveBar(int delta);
  void SetBarPosition(int position);
  // Draws what changed and takes a pending Ctrl-C (to the cancel token, else the progress
  // window's Cancel command).
  void Pump();

  // UiPlatform.
  WindowRef CreateProgressWindow(WindowRef owner) override;
  void DestroyWindow(WindowRef window) override;
  WindowRef GetControl(WindowRef window, int id) override;
  void SetControlText(WindowRef window, int id, const char* text) override;
  void SetBarRange(WindowRef bar, int low, int high) override;
  void SetBarStep(WindowRef bar, int step) override;
  void MoveBar(WindowRef bar, int delta) override;
  void SetBarPosition(WindowRef bar, int position) override;
  void DrainEvents(WindowRef window) override;
  void ShowMessage(WindowRef owner, const char* text, const char* caption) override;
  int HostListCount(WindowRef host) override;
  void HostListText(WindowRef host, int index, char* buffer, std::size_t size) override;
  int RunContentsDialog(WindowRef owner, ContentsDialogHandler& handler) override;
  void EndDialog(WindowRef dialog, int result) override;
  void EnableWindow(WindowRef window, bool enable) override;
  void ListReset(WindowRef dialog, int id) override;
  void ListSetTabStops(WindowRef dialog, int id, const int* stops, int count) override;
  void ListSetHorizontalExtent(WindowRef dialog, int id, int pixels) override;
  void ListAddString(WindowRef dialog, int id, const char* text) override;
  void ListDeleteString(WindowRef dialog, int id, int index) override;
  int ListGetSelItems(WindowRef dialog, int id, int* items, int max) override;

 private:
  // Distinct addresses stand for the windows; they are never dereferenced as windows.
  struct Anchor {
    char byte = 0;
  };
  static WindowRef Token(Anchor* anchor) { return reinterpret_cast<WindowRef>(anchor); }

  bool IsProgress(WindowRef window) const;
  bool IsBar(WindowRef window) const;
  void Changed(bool newItem);
  void Flush();
  void Draw();
  void ClearLine();
  int LineWidth() const;
  ProgressView Shown() const;

  ProgressMode mode_;
  std::FILE* stream_;
  int width_ = 0;
  std::string defaultLabel_;
  Anchor host_, progress_, bar_;
  bool progressOpen_ = false;
  ProgressView view_;
  LineLayout layout_;  // the drawn line's layout, kept through an item
  bool dirty_ = false;
  bool newItem_ = false;
  bool lineDrawn_ = false;
  std::string lastLine_;
  int lastPrintedTenth_ = -1;

  std::vector<std::string> itemLabels_;
  ItemReporter* reporter_ = nullptr;
  int item_ = -1;            // the planned item under way, or the last one
  bool itemActive_ = false;  // begun and not yet ended
  Clock& clock_;
  std::uint64_t runStart_ = 0, itemStart_ = 0;  // milliseconds of clock_
  void BeginItem(const std::string& label);
  double Since(std::uint64_t start) const;

  std::vector<std::string> messages_;
  std::function<void(const std::string&)> messageSink_;
  player::CancelToken* cancelToken_ = nullptr;
};

}  // namespace mpman::console
