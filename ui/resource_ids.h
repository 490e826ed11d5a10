// Dialog and control ids of the library's resources, shared by the logic, the Win32 resource
// script and every user-interface platform.
#pragma once

namespace mpman::ids {

inline constexpr int kProgressDialog = 101;
inline constexpr int kContentsDialog = 102;

// Common commands.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

// Progress window.
inline constexpr int kAvailMem = 1000;
inline constexpr int kUsedMem = 1001;
inline constexpr int kRemMem = 1002;
inline constexpr int kEntries = 1003;
inline constexpr int kProgressBar = 1059;
inline constexpr int kPercentText = 1060;
inline constexpr int kTimeText = 1165;
inline constexpr int kEstimateText = 1166;
inline constexpr int kItemLabel = 1199;

// Contents dialog.
inline constexpr int kFileList = 1004;
inline constexpr int kAvailFigure = 1005;
inline constexpr int kUsedFigure = 1006;
inline constexpr int kRemainFigure = 1007;
inline constexpr int kDelete = 1009;
inline constexpr int kDownload = 1010;

// Host window.
inline constexpr int kHostFileList = 1019;

}  // namespace mpman::ids
