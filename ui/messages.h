// The texts that the entry point, the modes and the contents dialog show, the one way they
// are formatted (printf-style into a text buffer of kTextBufferSize characters, cut to fit)
// and the one way a failure is shown (ShowError). A trailing \n is part of a text.
#pragma once

#include "base/text_buffer.h"
#include "base/window_ref.h"
#include "player/session_texts.h"
#include "player/status.h"

namespace mpman {

class UiPlatform;

namespace msg {

inline constexpr const char kErrorCaption[] = "VORNEX Error";

// The session's own, shown as they stand.
inline constexpr const auto& kSetupFailed = player::text::kSetupFailed;
// The setup failure with what the port's backend knows of it: what to install.
inline constexpr const char kSetupFailedBecauseFormat[] = "MPMan setup failed: %s";
inline constexpr const auto& kNotFound = player::text::kNotFound;
inline constexpr const auto& kRxDirectoryFailedFormat = player::text::kRxDirectoryFailedFormat;

// Upload mode.
inline constexpr const char kCannotOpenFormat[] = "unable to open '%s' for read";
inline constexpr const char kMemoryExceededFormat[] =
    "entry '%s' exceed's memory capacity of device";
inline constexpr const char kEntriesExceededFormat[] =
    "entry '%s' exceed's maximum directory entry count for device\n";
inline constexpr const char kUploadFailedFormat[] = "upload file failed, %s\n";
inline constexpr const char kTxDirectoryFailedFormat[] = "tx directory failed, %s\n";
// A directory that is not sound: its write would free blocks that no list holds, which may be
// a file that can still be recovered, and store the new files into them.
inline constexpr const char kUploadRefusedFormat[] = "upload refused, %s, nothing was stored\n";
// Added to a failed directory write's text when reading the device back shows neither the
// directory before nor the one meant, and writing the old one back failed too.
inline constexpr const char kReadBackNeitherText[] =
    "the device was read back: it holds neither the old directory nor the new one\n";

// Contents mode and dialog.
inline constexpr const char kCannotOpenDialog[] = "Can't open info dialog";
inline constexpr const char kDeleteFailedFormat[] = "delete file failed, %s";
inline constexpr const char kRxFileFailedFormat[] = "rx file failed, %s\n";
// A selected row whose file would replace the one an earlier selected row made: the row, the
// file's name, the earlier row.
inline constexpr const char kSameNameSelectedFormat[] =
    "rx file failed, row %02u would be saved as '%s' over the copy of row %02u just made; "
    "select it alone to download it over that copy\n";
// A row saved under a name that Windows can hold: the stored name, the file's.
inline constexpr const char kSavedAsFormat[] =
    "file '%s' saved as '%s', since Windows cannot hold its name as it is";

// Initialize mode.
inline constexpr const char kInitializeFailedFormat[] = "Initialize failed with retcode %d";
inline constexpr const char kTxDirectoryCodeFormat[] = "TxDirectory failed with retcode %d";

// Formats into buffer (kTextBufferSize characters), cutting what does not fit.
void FormatText(char* buffer, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// format (one %s) filled with the failed directory write's text, then the read-back's line
// where the device holds neither directory; cut to fit as FormatText.
void FormatWriteFailure(char* buffer, const char* format, const player::Status& status);

}  // namespace msg

// A message box with the caption "VORNEX Error" and an OK button, owned by owner; returns
// when it has been closed.
void ShowError(UiPlatform& ui, WindowRef owner, const char* text);

}  // namespace mpman
