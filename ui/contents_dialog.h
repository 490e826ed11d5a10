// The logic of the contents dialog (dialog 102, "MPMAN Info"), independent of any window
// system: the platform runs the dialog and calls this handler.
//
// It is handed what it works on: the record of the call and the snapshot, the user
// interface's copy of the record's directory part. Row i of list 1004 shows entry i of the
// snapshot, and the snapshot equals the record's directory part, from initialisation on and
// again after every deletion. Rows keep the text they got
// at initialisation, so after a deletion the remaining rows keep their old numbers.
//
//   OK (1), Cancel (2)  end the dialog with 0; nothing is written.
//   Delete (1009)       deletes the selected entries and writes the directory, also when
//                       nothing is selected.
//   Download (1010)     copies the selected entries into the download folder under the
//                       progress window, with the dialog disabled meanwhile.
//
// Failures are shown in "VORNEX Error" boxes owned by the dialog, which stays open.
#pragma once

#include "device/mpman_device.h"
#include "ui/ui_platform.h"

namespace mpman {

class ContentsDialog final : public ContentsDialogHandler {
 public:
  // folder: where downloads go, empty or ending in a separator; none of the four is owned.
  ContentsDialog(UiPlatform& ui, MPManDevice& device, DeviceDirectory& snapshot, const char* folder)
      : ui_(ui), device_(device), snapshot_(snapshot), folder_(folder) {}

  void OnInitDialog(WindowRef dialog) override;
  void OnCommand(WindowRef dialog, int id) override;

 private:
  // "%u MB" of the snapshot's total, used and free blocks in 1005, 1006 and 1007.
  void ShowFigures(WindowRef dialog);
  void Delete(WindowRef dialog);
  void Download(WindowRef dialog);
  // Copies the record's directory part, whole, into the snapshot.
  void TakeSnapshot() { snapshot_ = device_.GetDirectory(); }

  UiPlatform& ui_;
  MPManDevice& device_;
  DeviceDirectory& snapshot_;
  const char* folder_;
};

}  // namespace mpman
