// The texts with which a session's opening fails, shown as they stand by the plug-in's modes.
#pragma once

namespace mpman::player::text {

inline constexpr const char kSetupFailed[] = "MPMan setup failed";
inline constexpr const char kNotFound[] = "MPMan not found";
inline constexpr const char kRxDirectoryFailedFormat[] = "Rx32KBlock failed with retcode %d";
// A session asked for a job before Connect, or after Close.
inline constexpr const char kNotConnected[] = "the player is not connected";

}  // namespace mpman::player::text
