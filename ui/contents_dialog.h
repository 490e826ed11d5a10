// The logic of the contents dialog (dialog 102, "MPMAN Info"), independent of any window
// system: the platform runs the dialog and calls this handler.
//
// It is handed what it works on: the player session of the call (its record is the call's)
// and the snapshot, the user interface's copy of the record's directory part. Row i of list 1004
// shows entry i of the snapshot, and the snapshot equals the record's directory part, from
// initialisation on and again after every deletion. Rows keep the text they got at initialisation,
// so after a deletion the remaining rows keep their old numbers.
//
//   OK (1), Cancel (2)  end the dialog with 0; nothing is written.
//   Delete (1009)       deletes the selected entries and writes the directory, also when
//                       nothing is selected.
//   Download (1010)     copies the selected entries into the download folder under the
//                       progress window, with the dialog disabled meanwhile. A row whose
//                       name no file can bear, or whose file would replace the one an
//                       earlier row of the command made, is refused on its own, with its
//                       message, and the rows after it go on; a row saved under a name
//                       made safe for Windows is told with the name it got.
//
// Failures are shown in "VORNEX Error" boxes owned by the dialog, which stays open.
#pragma once

#include "base/progress.h"
#include "device/mpman_device.h"
#include "player/player_session.h"
#include "ui/ui_platform.h"

namespace mpman {

class ContentsDialog final : public ContentsDialogHandler {
 public:
  // folder: where downloads go, empty or ending in a separator; progress: the progress
  // window's logic the downloads report to (null: none). None of them is owned.
  ContentsDialog(UiPlatform& ui, player::PlayerSession& player, DeviceDirectory& snapshot,
                 const char* folder, Progress* progress = nullptr)
      : ui_(ui), player_(player), snapshot_(snapshot), folder_(folder), progress_(progress) {}

  void OnInitDialog(WindowRef dialog) override;
  void OnCommand(WindowRef dialog, int id) override;

 private:
  // "%u MB" of the snapshot's total, used and free blocks in 1005, 1006 and 1007.
  void ShowFigures(WindowRef dialog);
  // One row of list 1004 for each entry of the snapshot.
  void ShowRows(WindowRef dialog);
  void Delete(WindowRef dialog);
  void Download(WindowRef dialog);
  // Copies the record's directory part, whole, into the snapshot.
  void TakeSnapshot() { snapshot_ = player_.StoredDirectory(); }
  // The first of the count rows in done whose PC file name is fileName's, or -1.
  int EarlierRowOfName(const char* fileName, const int* done, int count) const;

  UiPlatform& ui_;
  player::PlayerSession& player_;
  DeviceDirectory& snapshot_;
  const char* folder_;
  Progress* progress_;
};

}  // namespace mpman
