// RecordingUi: a UiPlatform for tests that logs every call and keeps what a user would see.
//
// Usage:
//   mpman::test::RecordingUi ui;              // handed to the code under test
//   ui.SetHostList({"C:\\a.mp3", "b.txt"});   // list box 1019 of the host window
//   ui.CancelAtPump(3);                       // the 3rd DrainEvents delivers Cancel
//   ui.RefuseProgressWindow();                // CreateProgressWindow returns null
//   ui.ScriptContents({RecordingUi::Select({0, 2}), RecordingUi::Command(1009),
//                      RecordingUi::Command(1)});  // rows 0 and 2, Delete, OK
//   ... run the code under test with ui.host() as the host window ...
//   ui.Text(ui.lastProgress(), 1060)          // "33 %"
//   ui.BarPosition(ui.lastProgress())         // bar 1059 of that window
//   ui.Rows(ui.lastContents())                // rows of list 1004
//   ui.messages()[0].owner == ui.host()
//   ui.Count("MoveBar")                       // log lines that start with "MoveBar"
//
// The log holds one readable line per call, for example
//   "CreateProgressWindow host -> progress1", "SetControlText 1060 '33 %'", "MoveBar 33",
//   "DrainEvents 4", "Command 2", "ShowMessage host 'text' 'VORNEX Error'",
//   "ListAddString 1004 'song.mp3\t123'", "ListGetSelItems 1004 -> 2", "EndDialog 1".
// Windows are named host, progressN, contentsN (N counts from 1 per kind).
//
// Calls on a window that does not exist (never made, or destroyed) are logged and also kept in
// misuse(), which a test can assert empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/ui_platform.h"

namespace mpman::test {

class RecordingUi final : public UiPlatform {
 public:
  struct Message {
    WindowRef owner;
    std::string text;
    std::string caption;
  };
  struct Bar {
    int low = 0;
    int high = 100;  // a new bar's range is 0 to 100
    int position = 0;
    int step = 10;
  };
  // One step of the contents dialog's script.
  struct Step {
    enum Kind { kSelect, kCommand, kCall } kind;
    std::vector<int> rows;                // kSelect: the selected rows, replacing the old
    int id = 0;                           // kCommand: the command id given to OnCommand
    std::function<void(WindowRef)> call;  // kCall: anything, with the dialog
  };

  RecordingUi();
  RecordingUi(const RecordingUi&) = delete;
  RecordingUi& operator=(const RecordingUi&) = delete;

  // --- Set-up -----------------------------------------------------------------------------
  WindowRef host() const { return host_; }
  void SetHostList(std::vector<std::string> items) { hostList_ = std::move(items); }
  // The pump-th call of DrainEvents (counting from 1 over the whole test) delivers the
  // progress window's Cancel command, ProgressWindowCommand(2). May be called more than once.
  void CancelAtPump(int pump) { cancelPumps_.insert(pump); }
  // Called at every DrainEvents with its number, after any Cancel of that pump.
  void OnPump(std::function<void(int)> hook) { onPump_ = std::move(hook); }
  void RefuseProgressWindow(bool refuse = true) { refuseProgress_ = refuse; }
  void RefuseContentsDialog(bool refuse = true) { refuseContents_ = refuse; }
  // What RunContentsDialog does after OnInitDialog, in order, until EndDialog is called.
  // When the script runs out first, the dialog gets the close box's command 2; when even
  // that does not end it, RunContentsDialog logs "ContentsDialog script exhausted" and
  // returns -1.
  void ScriptContents(std::vector<Step> steps) { script_ = std::move(steps); }
  static Step Select(std::vector<int> rows) { return Step{Step::kSelect, std::move(rows), 0, {}}; }
  static Step Command(int id) { return Step{Step::kCommand, {}, id, {}}; }
  static Step Call(std::function<void(WindowRef)> call) {
    return Step{Step::kCall, {}, 0, std::move(call)};
  }

  // --- What was seen ----------------------------------------------------------------------
  const std::vector<std::string>& log() const { return log_; }
  // Log lines that start with prefix.
  int Count(const std::string& prefix) const;
  std::vector<std::string> Lines(const std::string& prefix) const;
  const std::vector<std::string>& misuse() const { return misuse_; }
  const std::vector<Message>& messages() const { return messages_; }
  int pumps() const { return pumps_; }

  WindowRef lastProgress() const { return lastProgress_; }
  WindowRef lastContents() const { return lastContents_; }
  int progressWindowsCreated() const { return progressCount_; }
  bool Exists(WindowRef window) const;  // made and not destroyed
  std::string Name(WindowRef window) const;

  // Current text of control id of window; empty when never set.
  std::string Text(WindowRef window, int id) const;
  // Bar control id of window (a new bar when it was never touched).
  Bar BarOf(WindowRef window, int id = 1059) const;
  int BarPosition(WindowRef window, int id = 1059) const { return BarOf(window, id).position; }
  bool IsEnabled(WindowRef window) const;
  std::vector<std::string> Rows(WindowRef dialog, int id = 1004) const;
  std::vector<int> TabStops(WindowRef dialog, int id = 1004) const;
  int HorizontalExtent(WindowRef dialog, int id = 1004) const;
  int dialogResult() const { return dialogResult_; }

  // --- UiPlatform -------------------------------------------------------------------------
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
  struct List {
    std::vector<std::string> rows;
    std::set<int> selected;
    std::vector<int> tabStops;
    int extent = 0;
  };
  struct Window {
    std::string name;
    bool alive = true;
    bool enabled = true;
    bool ended = false;
    std::map<int, std::string> texts;
    std::map<int, Bar> bars;
    std::map<int, List> lists;
  };
  struct Control {
    WindowRef window;
    int id;
  };

  WindowRef NewWindow(const std::string& name);
  Window* Find(WindowRef window, const char* call);
  const Window* Peek(WindowRef window) const;
  Bar* FindBar(WindowRef bar, const char* call);
  List* FindList(WindowRef dialog, int id, const char* call);
  void Log(std::string line) { log_.push_back(std::move(line)); }
  void Misuse(const char* call, WindowRef window);

  std::uintptr_t nextToken_ = 0x1000;
  std::map<WindowRef, Window> windows_;
  std::map<WindowRef, Control> controls_;
  WindowRef host_ = nullptr;
  WindowRef lastProgress_ = nullptr;
  WindowRef lastContents_ = nullptr;
  int progressCount_ = 0;
  int contentsCount_ = 0;
  std::vector<std::string> hostList_;
  std::set<int> cancelPumps_;
  std::function<void(int)> onPump_;
  bool refuseProgress_ = false;
  bool refuseContents_ = false;
  std::vector<Step> script_;
  int dialogResult_ = 0;
  int pumps_ = 0;
  std::vector<std::string> log_;
  std::vector<std::string> misuse_;
  std::vector<Message> messages_;
};

}  // namespace mpman::test
