/*
 * Replaces the real window system in tests with an in-memory model of windows, controls, bars and
 * lists. Each platform call logs a line and then applies its effect to the model, while calls on
 * unknown or dead windows go to a separate misuse list instead of stopping the test. Handles are
 * made-up tokens that serve only as map keys. User input comes from scripts: chosen event pumps
 * deliver a cancel command, and a list of steps drives the contents dialog. Tests then read the
 * log, or query the model through the const accessors.
 */
#include "tests/support/recording_ui.h"

#include <algorithm>
#include <cstring>

#include "ui/progress_window.h"

namespace mpman::test {

namespace {

// A null pointer prints as '', the same as an empty string, so the log cannot tell the two apart.
std::string Quoted(const char* text) {
  return "'" + std::string(text != nullptr ? text : "") + "'";
}

}  // namespace

RecordingUi::RecordingUi() {
  host_ = NewWindow("host");
}

// Windows and controls draw tokens from the same counter, so a handle is found in one map at most.
// The token must never be dereferenced.
WindowRef RecordingUi::NewWindow(const std::string& name) {
  auto ref = reinterpret_cast<WindowRef>(nextToken_);
  nextToken_ += 0x10;
  windows_[ref].name = name;
  return ref;
}

// A control is named after its window, so control 1004 of the host reads "host/1004". Destroyed
// windows keep their map entry and can still be named in later log and misuse lines.
std::string RecordingUi::Name(WindowRef window) const {
  if (window == nullptr) return "null";
  if (auto it = windows_.find(window); it != windows_.end()) return it->second.name;
  if (auto it = controls_.find(window); it != controls_.end()) {
    return Name(it->second.window) + "/" + std::to_string(it->second.id);
  }
  return "unknown";
}

// Control handles give false here, since Peek searches the windows alone.
bool RecordingUi::Exists(WindowRef window) const {
  const Window* w = Peek(window);
  return w != nullptr && w->alive;
}

// Unlike Find, this reports no misuse and also returns dead windows, so a test can inspect a
// window's texts and bars after it was destroyed.
const RecordingUi::Window* RecordingUi::Peek(WindowRef window) const {
  auto it = windows_.find(window);
  return it != windows_.end() ? &it->second : nullptr;
}

void RecordingUi::Misuse(const char* call, WindowRef window) {
  misuse_.push_back(std::string(call) + " on " + Name(window));
}

// Callers must allow for null: the misuse is already recorded by then, and they skip the change to
// the model.
RecordingUi::Window* RecordingUi::Find(WindowRef window, const char* call) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.alive) {
    Misuse(call, window);
    return nullptr;
  }
  return &it->second;
}

// The handle leads to its window and id, and the bar is stored in the window under that id. A
// control's handle stays in the map after its window dies, so the check on the window is what
// catches late use. The bar itself appears, with default values, on first access.
RecordingUi::Bar* RecordingUi::FindBar(WindowRef bar, const char* call) {
  auto it = controls_.find(bar);
  if (it == controls_.end()) {
    Misuse(call, bar);
    return nullptr;
  }
  Window* w = Find(it->second.window, call);
  return w != nullptr ? &w->bars[it->second.id] : nullptr;
}

RecordingUi::List* RecordingUi::FindList(WindowRef dialog, int id, const char* call) {
  Window* w = Find(dialog, call);
  return w != nullptr ? &w->lists[id] : nullptr;
}

// The match is on raw text from the start of the line, so "GetControl 1" also counts "GetControl
// 1004".
int RecordingUi::Count(const std::string& prefix) const {
  return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
    return line.compare(0, prefix.size(), prefix) == 0;
  }));
}

std::vector<std::string> RecordingUi::Lines(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : log_) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}

// An id that was never given a text returns the same empty string as one set to "".
std::string RecordingUi::Text(WindowRef window, int id) const {
  const Window* w = Peek(window);
  if (w == nullptr) return {};
  auto it = w->texts.find(id);
  return it != w->texts.end() ? it->second : std::string();
}

RecordingUi::Bar RecordingUi::BarOf(WindowRef window, int id) const {
  const Window* w = Peek(window);
  if (w == nullptr) return {};
  auto it = w->bars.find(id);
  return it != w->bars.end() ? it->second : Bar{};
}

// An unknown window also reads as disabled, so a false result alone does not prove that
// EnableWindow was called.
bool RecordingUi::IsEnabled(WindowRef window) const {
  const Window* w = Peek(window);
  return w != nullptr && w->enabled;
}

std::vector<std::string> RecordingUi::Rows(WindowRef dialog, int id) const {
  const Window* w = Peek(dialog);
  if (w == nullptr) return {};
  auto it = w->lists.find(id);
  return it != w->lists.end() ? it->second.rows : std::vector<std::string>();
}

std::vector<int> RecordingUi::TabStops(WindowRef dialog, int id) const {
  const Window* w = Peek(dialog);
  if (w == nullptr) return {};
  auto it = w->lists.find(id);
  return it != w->lists.end() ? it->second.tabStops : std::vector<int>();
}

int RecordingUi::HorizontalExtent(WindowRef dialog, int id) const {
  const Window* w = Peek(dialog);
  if (w == nullptr) return 0;
  auto it = w->lists.find(id);
  return it != w->lists.end() ? it->second.extent : 0;
}

// --- UiPlatform ---------------------------------------------------------------------------

WindowRef RecordingUi::CreateProgressWindow(WindowRef owner) {
  if (refuseProgress_) {
    Log("CreateProgressWindow " + Name(owner) + " -> refused");
    return nullptr;
  }
  // A bad owner is recorded, but the window is still created so that the code under test can carry
  // on.
  if (owner != nullptr && !Exists(owner)) Misuse("CreateProgressWindow", owner);
  WindowRef window = NewWindow("progress" + std::to_string(++progressCount_));
  lastProgress_ = window;
  Log("CreateProgressWindow " + Name(owner) + " -> " + Name(window));
  return window;
}

void RecordingUi::DestroyWindow(WindowRef window) {
  Log("DestroyWindow " + Name(window));
  if (Window* w = Find(window, "DestroyWindow")) w->alive = false;
}

WindowRef RecordingUi::GetControl(WindowRef window, int id) {
  Log("GetControl " + std::to_string(id));
  if (Find(window, "GetControl") == nullptr) return nullptr;
  // The search keeps handles stable: asking twice for the same window and id returns the same
  // token. An id seen for the first time is accepted as it is, without a check that such a control
  // belongs there.
  for (const auto& [ref, control] : controls_) {
    if (control.window == window && control.id == id) return ref;
  }
  auto ref = reinterpret_cast<WindowRef>(nextToken_);
  nextToken_ += 0x10;
  controls_[ref] = Control{window, id};
  return ref;
}

void RecordingUi::SetControlText(WindowRef window, int id, const char* text) {
  Log("SetControlText " + std::to_string(id) + " " + Quoted(text));
  if (Window* w = Find(window, "SetControlText")) w->texts[id] = text != nullptr ? text : "";
}

void RecordingUi::SetBarRange(WindowRef bar, int low, int high) {
  Log("SetBarRange " + std::to_string(low) + " " + std::to_string(high));
  if (Bar* b = FindBar(bar, "SetBarRange")) {
    b->low = low;
    b->high = high;
    // A narrower range pulls the position in: 80 becomes 50 when the range changes to 0..50. The
    // std::max is needed because std::clamp is undefined when its upper bound is below its lower
    // one; a range of 10..5 pins the position at 10.
    b->position = std::clamp(b->position, low, std::max(low, high));
  }
}

void RecordingUi::SetBarStep(WindowRef bar, int step) {
  Log("SetBarStep " + std::to_string(step));
  if (Bar* b = FindBar(bar, "SetBarStep")) b->step = step;
}

void RecordingUi::MoveBar(WindowRef bar, int delta) {
  Log("MoveBar " + std::to_string(delta));
  // Like PBM_DELTAPOS: the position stays within the range.
  if (Bar* b = FindBar(bar, "MoveBar")) {
    // With a range of 0..100, moving by 10 from 95 stops at 100.
    b->position = std::clamp(b->position + delta, b->low, std::max(b->low, b->high));
  }
}

void RecordingUi::SetBarPosition(WindowRef bar, int position) {
  Log("SetBarPosition " + std::to_string(position));
  // Like PBM_SETPOS: the position stays within the range.
  if (Bar* b = FindBar(bar, "SetBarPosition")) {
    b->position = std::clamp(position, b->low, std::max(b->low, b->high));
  }
}

void RecordingUi::DrainEvents(WindowRef window) {
  // The number is kept in a local because a callback below may drain again and advance the
  // counter.
  int pump = ++pumps_;
  Log("DrainEvents " + std::to_string(pump));
  if (window != nullptr && !Exists(window)) Misuse("DrainEvents", window);
  // Pumps count from 1. The command arrives inside the drain, as a message loop would dispatch it,
  // and before onPump_, so that hook sees the state after the cancel.
  if (cancelPumps_.count(pump) != 0) {
    Log("Command 2");
    ProgressWindowCommand(2);
  }
  if (onPump_) onPump_(pump);
}

void RecordingUi::ShowMessage(WindowRef owner, const char* text, const char* caption) {
  Log("ShowMessage " + Name(owner) + " " + Quoted(text) + " " + Quoted(caption));
  if (owner != nullptr && !Exists(owner)) Misuse("ShowMessage", owner);
  messages_.push_back(
      Message{owner, text != nullptr ? text : "", caption != nullptr ? caption : ""});
}

int RecordingUi::HostListCount(WindowRef host) {
  int count = static_cast<int>(hostList_.size());
  Log("HostListCount -> " + std::to_string(count));
  if (host != host_) Misuse("HostListCount", host);
  return count;
}

void RecordingUi::HostListText(WindowRef host, int index, char* buffer, std::size_t size) {
  if (host != host_) Misuse("HostListText", host);
  std::string text;
  if (index >= 0 && index < static_cast<int>(hostList_.size())) {
    text = hostList_[static_cast<std::size_t>(index)];
  } else {
    // An index out of range is recorded and the caller receives an empty string.
    misuse_.push_back("HostListText index " + std::to_string(index));
  }
  Log("HostListText " + std::to_string(index) + " " + Quoted(text.c_str()));
  if (size == 0) return;
  // One byte is reserved for the terminator: a size of 4 turns "hello" into "hel". The log line
  // above holds the full text, so it does not show the cut.
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Runs the whole dialog before returning, as a modal dialog does: first the handler's
// initialisation, then the scripted steps until the handler calls EndDialog.
int RecordingUi::RunContentsDialog(WindowRef owner, ContentsDialogHandler& handler) {
  if (refuseContents_) {
    Log("RunContentsDialog " + Name(owner) + " -> refused");
    return -1;
  }
  WindowRef dialog = NewWindow("contents" + std::to_string(++contentsCount_));
  lastContents_ = dialog;
  Log("RunContentsDialog " + Name(owner) + " -> " + Name(dialog));
  auto ended = [&] { return windows_[dialog].ended; };

  handler.OnInitDialog(dialog);
  for (const Step& step : script_) {
    // EndDialog only sets a flag, so the remaining steps are skipped here. If the handler ends the
    // dialog during initialisation, no step runs at all.
    if (ended()) break;
    switch (step.kind) {
      case Step::kSelect: {
        List& list = windows_[dialog].lists[1004];
        // The set sorts the rows and drops duplicates, so 3 1 3 selects rows 1 and 3 while the log
        // keeps the order given. Rows beyond the end of the list are not refused here;
        // ListGetSelItems leaves them out.
        list.selected = std::set<int>(step.rows.begin(), step.rows.end());
        std::string line = "Select";
        for (int row : step.rows) line += " " + std::to_string(row);
        Log(line);
        break;
      }
      case Step::kCommand:
        Log("OnCommand " + std::to_string(step.id));
        handler.OnCommand(dialog, step.id);
        break;
      case Step::kCall:
        step.call(dialog);
        break;
    }
  }
  // A script that runs out with the dialog still open sends command 2, the Win32 IDCANCEL, so the
  // handler gets a chance to close it.
  if (!ended()) {
    Log("OnCommand 2");
    handler.OnCommand(dialog, 2);
  }
  // The window dies only after the last handler call, so the handler can go on using the dialog
  // after EndDialog. Any use after this point counts as misuse.
  windows_[dialog].alive = false;
  // The handler ignored the cancel as well. The result is -1, as for a refused dialog, and only
  // the log tells the two apart.
  if (!ended()) {
    Log("ContentsDialog script exhausted");
    return -1;
  }
  return dialogResult_;
}

void RecordingUi::EndDialog(WindowRef dialog, int result) {
  Log("EndDialog " + std::to_string(result));
  if (Window* w = Find(dialog, "EndDialog")) {
    w->ended = true;
    dialogResult_ = result;
  }
}

void RecordingUi::EnableWindow(WindowRef window, bool enable) {
  Log("EnableWindow " + Name(window) + " " + (enable ? "1" : "0"));
  if (Window* w = Find(window, "EnableWindow")) w->enabled = enable;
}

void RecordingUi::ListReset(WindowRef dialog, int id) {
  Log("ListReset " + std::to_string(id));
  // The selection holds row numbers, so it has to go together with the rows. Tab stops and extent
  // survive a reset.
  if (List* list = FindList(dialog, id, "ListReset")) {
    list->rows.clear();
    list->selected.clear();
  }
}

void RecordingUi::ListSetTabStops(WindowRef dialog, int id, const int* stops, int count) {
  std::string line = "ListSetTabStops " + std::to_string(id);
  std::vector<int> values;
  // The stops are copied before the dialog is looked up, so the log line is complete even for a
  // dead dialog. A count of 0 leaves the list without tab stops.
  for (int i = 0; i < count; ++i) {
    values.push_back(stops[i]);
    line += " " + std::to_string(stops[i]);
  }
  Log(line);
  if (List* list = FindList(dialog, id, "ListSetTabStops")) list->tabStops = values;
}

void RecordingUi::ListSetHorizontalExtent(WindowRef dialog, int id, int pixels) {
  Log("ListSetHorizontalExtent " + std::to_string(id) + " " + std::to_string(pixels));
  if (List* list = FindList(dialog, id, "ListSetHorizontalExtent")) list->extent = pixels;
}

void RecordingUi::ListAddString(WindowRef dialog, int id, const char* text) {
  Log("ListAddString " + std::to_string(id) + " " + Quoted(text));
  if (List* list = FindList(dialog, id, "ListAddString")) list->rows.emplace_back(text);
}

void RecordingUi::ListDeleteString(WindowRef dialog, int id, int index) {
  Log("ListDeleteString " + std::to_string(id) + " " + std::to_string(index));
  List* list = FindList(dialog, id, "ListDeleteString");
  if (list == nullptr) return;
  if (index < 0 || index >= static_cast<int>(list->rows.size())) {
    misuse_.push_back("ListDeleteString index " + std::to_string(index));
    return;
  }
  list->rows.erase(list->rows.begin() + index);
  // The rows below move up, and their selection with them.
  std::set<int> selected;
  // Deleting row 3 from the selection 1, 3, 4 leaves 1, 3: the old row 4 is now row 3. The deleted
  // row matches neither test and so drops out.
  for (int row : list->selected) {
    if (row < index) selected.insert(row);
    if (row > index) selected.insert(row - 1);
  }
  list->selected = selected;
}

int RecordingUi::ListGetSelItems(WindowRef dialog, int id, int* items, int max) {
  int count = 0;
  if (List* list = FindList(dialog, id, "ListGetSelItems")) {
    // The set yields the rows in ascending order. A caller that deletes them one by one should go
    // from the last to the first, since each ListDeleteString moves the later rows up.
    for (int row : list->selected) {
      // The caller's array holds max entries; further selected rows are left out of both the array
      // and the returned count.
      if (count >= max) break;
      if (row >= 0 && row < static_cast<int>(list->rows.size())) items[count++] = row;
    }
  }
  Log("ListGetSelItems " + std::to_string(id) + " -> " + std::to_string(count));
  return count;
}

}  // namespace mpman::test
