/*
 * Translates the core's message texts into one line for the user by matching them against the
 * core's own formats. ExplainFailure handles whole message boxes and passes the filling of a match
 * on: a nested error text goes to ExplainReason, a number to ExplainCode, and a file name is used
 * as it is. ExplainCode in turn borrows ExplainReason's words for the codes that have a text. A
 * message that matches nothing comes back unchanged but for its line end.
 */
#include "cli/failure_text.h"

#include <cstdlib>
#include <string_view>

#include "device/errors.h"
#include "ui/messages.h"

namespace mpman::cli {
namespace {

// Whether text is format with its one conversion (%s or %d) filled in; the filling in *arg.
// A format without a conversion must equal the text.
bool Matches(std::string_view text, std::string_view format, std::string* arg = nullptr) {
  // The texts are compared without their line ends.
  while (!format.empty() && format.back() == '\n') format.remove_suffix(1);
  // The format is split around its conversion, which must be exactly two characters long. With
  // format "a %s b", the text "a x b" has the head "a ", the tail " b" and the filling "x".
  std::size_t at = format.find('%');
  if (at == std::string_view::npos) return text == format;
  std::string_view head = format.substr(0, at);
  std::string_view tail = format.substr(at + 2);
  // Head and tail may not share characters: for "ab%sba" the text "aba" has both the right start
  // and the right end, but 3 < 4 refuses it. The test also keeps the size subtractions below from
  // wrapping.
  if (text.size() < head.size() + tail.size()) return false;
  if (text.substr(0, head.size()) != head) return false;
  if (text.substr(text.size() - tail.size()) != tail) return false;
  // The filling is stored only on a full match, so callers can offer the same variable to one
  // format after another.
  if (arg != nullptr) {
    *arg = std::string(text.substr(head.size(), text.size() - head.size() - tail.size()));
  }
  return true;
}

// Carriage returns go too, so a text ending in "\r\n" still equals a format, from which Matches
// strips the "\n".
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

constexpr const char kLinkAdvice[] = "check the cable and the port's bidirectional mode";

}  // namespace

std::string ExplainReason(const std::string& errorText) {
  const std::string text = WithoutLineEnd(errorText);
  std::string arg;
  if (Matches(text, err::kTxRetriesText)) {
    // The same code for a block that read back wrong and for one the player never
    // confirmed: the words fit both.
    return std::string("a block written to the player was not confirmed in 8 attempts (") +
           kLinkAdvice + ")";
  }
  if (Matches(text, err::kRxRetriesText)) {
    return std::string("a block could not be read from the player without errors in 8 attempts (") +
           kLinkAdvice + ")";
  }
  if (Matches(text, err::kInterruptedText)) return "cancelled";
  if (Matches(text, err::kDeviceNotFoundText)) return "the player stopped answering";
  if (Matches(text, err::kCorruptText)) return "the player's directory is damaged";
  if (Matches(text, err::kNoFreeBlocksText)) return "the player has no free block left";
  if (Matches(text, err::kNotPresentFormat, &arg)) return arg + " is not on the player";
  if (Matches(text, err::kNoRoomFormat, &arg)) return "not enough room on the player for " + arg;
  if (Matches(text, err::kOpenReadFormat, &arg)) return "cannot read " + arg;
  if (Matches(text, err::kOpenWriteFormat, &arg)) return "cannot create " + arg;
  if (Matches(text, err::kReadFailedFormat, &arg)) {
    return arg + " could not be read to its end (did it change meanwhile?)";
  }
  if (Matches(text, err::kWriteFailedFormat, &arg)) {
    return "cannot write " + arg + " (is the disk full?)";
  }
  if (Matches(text, err::kChainEndsEarlyFormat, &arg)) {
    return arg + " is damaged on the player: its blocks end before its end";
  }
  // The filling is not asked for, because the damage told here is the directory's and not that of
  // one file.
  if (Matches(text, err::kEntryBlocksInUseFormat)) {
    return "the player's directory is damaged: file data lies on its directory blocks";
  }
  if (Matches(text, err::kInvalidPositionText)) return "a row was named twice or is not there";
  return text;
}

// Codes that have a matching text go through ExplainReason, so a failure reads the same whether it
// came as a number or as words. The player that stopped answering is worded here instead, to add
// the link advice.
std::string ExplainCode(int code) {
  switch (code) {
    case 0:  // the sector read stores no code: the player did not answer in time
    case err::kDeviceNotFound:
      return std::string("the player stopped answering (") + kLinkAdvice + ")";
    case err::kTxRetries:
      return ExplainReason(err::kTxRetriesText);
    case err::kRxRetries:
      return ExplainReason(err::kRxRetriesText);
    case err::kCorrupt:
      return ExplainReason(err::kCorruptText);
    default:
      return "error " + std::to_string(code);
  }
}

std::string ExplainFailure(const std::string& message, const FailureContext& context) {
  const std::string text = WithoutLineEnd(message);
  // The port brings its own " on ", so that without a port the sentence closes up with no gap.
  const std::string port = context.port.empty() ? std::string() : " on " + context.port;
  const std::string item = context.item.empty() ? std::string("the file") : context.item;
  std::string arg;

  if (Matches(text, msg::kNotFound)) return "no player answers" + port + ": " + kNoAnswerAdvice;
  if (Matches(text, msg::kSetupFailed)) return "cannot open the port" + port;
  if (Matches(text, msg::kRxDirectoryFailedFormat, &arg)) {
    return "cannot read the player's directory: " + ExplainCode(std::atoi(arg.c_str()));
  }
  if (Matches(text, msg::kUploadFailedFormat, &arg)) {
    const std::string unchanged = "nothing was stored, the player is as it was";
    // A cancel is told apart here because ExplainReason would turn it into "cannot store ...:
    // cancelled", which reads like a fault.
    if (Matches(arg, err::kInterruptedText)) {
      return "cancelled while storing " + item + "; " + unchanged;
    }
    return "cannot store " + item + ": " + ExplainReason(arg) + "; " + unchanged;
  }
  if (Matches(text, msg::kTxDirectoryFailedFormat, &arg)) {
    return "cannot write the player's directory: " + ExplainReason(arg);
  }
  if (Matches(text, msg::kDeleteFailedFormat, &arg)) {
    return "cannot delete: " + ExplainReason(arg) + "; the player is as it was";
  }
  if (Matches(text, msg::kRxFileFailedFormat, &arg)) {
    return "cannot copy " + item + ": " + ExplainReason(arg);
  }
  if (Matches(text, msg::kInitializeFailedFormat, &arg)) {
    const std::string unwritten = "; the player's directory was not written";
    // The cancel is tested before the code, whatever number the message carries: the format goes
    // on inside the player, so the user must hear that the files are lost all the same.
    if (context.cancelled) {
      return "init cancelled while the player formatted itself: it erases every file all the "
             "same; once it has finished, mpman ls shows it empty (mpman init again to be sure)";
    }
    int code = std::atoi(arg.c_str());
    // Code 0 gets its own words here; ExplainCode would say that the player stopped answering, but
    // in this message it stands for a format that did not finish in time.
    if (code == 0) {
      return "the player did not finish its format within 40 seconds" + unwritten;
    }
    return "cannot read the freshly formatted player: " + ExplainCode(code) + unwritten;
  }
  if (Matches(text, msg::kTxDirectoryCodeFormat, &arg)) {
    return "the player was formatted, but its fresh directory could not be written: " +
           ExplainCode(std::atoi(arg.c_str())) + "; run mpman init again";
  }
  if (Matches(text, msg::kCannotOpenFormat, &arg)) return "cannot read " + arg;
  if (Matches(text, msg::kMemoryExceededFormat, &arg)) {
    return "not enough room on the player for " + arg;
  }
  if (Matches(text, msg::kEntriesExceededFormat, &arg)) {
    return arg + " would be a 65th file; the player holds 64 at most";
  }
  return text;
}

}  // namespace mpman::cli
