// The logic of the contents dialog (dialog 102, "MPMAN Info"), independent of any window
// system: the platform runs the dialog and calls this handler.
//
// It works on the record behind currentDevice and on its copy, directorySnapshot: row i of
// list 1004 shows entry i of the snapshot, and the snapshot equals the record's directory
// part, from initialisation on and again after every deletion. Rows keep the text they got
// at initialisation, so after a deletion the remaining rows keep their old numbers.
//
//   OK (1), Cancel (2)  end the dialog with 0; nothing is written.
//   Delete (1009)       deletes the selected entries and writes the directory, also when
//                       nothing is selected.
//   Download (1010)     copies the selected entries into downloadFolder under the progress
//                       window, with the dialog disabled meanwhile.
//
// Failures are shown in "VORNEX Error" boxes owned by the dialog, which stays open.
#pragma once

#include "ui/ui_platform.h"

namespace mpman {

class ContentsDialog final : public ContentsDialogHandler {
 public:
  explicit ContentsDialog(UiPlatform& ui) : ui_(ui) {}

  void OnInitDialog(WindowRef dialog) override;
  void OnCommand(WindowRef dialog, int id) override;

 private:
  // "%u MB" of the snapshot's total, used and free blocks in 1005, 1006 and 1007.
  void ShowFigures(WindowRef dialog);
  void Delete(WindowRef dialog);
  void Download(WindowRef dialog);

  UiPlatform& ui_;
};

}  // namespace mpman
