// What mpman says when the core shows a message box: one line in the user's words, with what
// to do next where there is something to do. The core's texts name internal operations
// ("rx file failed, too many retries for rx block", "Rx32KBlock failed with retcode 7"); the
// plug-in shows them as they are, the command line tells their meaning. A text that is not
// known here is passed on as it stands.
#pragma once

#include <string>

namespace mpman::cli {

struct FailureContext {
  std::string port;        // the port as the user chose it: "sim:player.img", "0x378"
  std::string item;        // the file being moved when the failure came, if any
  bool cancelled = false;  // Ctrl-C was pressed during the job
};

// The line to print after "mpman: ", for the text of a message box of the core (a trailing
// line break is ignored).
std::string ExplainFailure(const std::string& message, const FailureContext& context);

// The meaning of a device error text of the record ("too many retries for tx block").
std::string ExplainReason(const std::string& errorText);

// The meaning of a device error code, for the messages that carry only the code.
std::string ExplainCode(int code);

// What to check when the player does not answer.
inline constexpr const char kNoAnswerAdvice[] =
    "check that the cable is plugged in at both ends, that the player is switched on, and "
    "that the port is in a bidirectional mode (PS/2, EPP or ECP) in the BIOS setup";

}  // namespace mpman::cli
