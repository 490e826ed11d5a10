// How the real-port backends tell the user what went wrong, and what to do about it.
//
// A backend that cannot reach its port reports one line through its ProblemSink and then
// fails its Open, so that Setup fails with "MPMan setup failed". The line names the fix: the
// group that owns the device node, root for direct register access, a bidirectional port
// mode in the BIOS setup, or another kind of adapter.
#pragma once

#include <functional>
#include <string>

namespace mpman::backends {

using ProblemSink = std::function<void(const std::string& problem)>;

inline constexpr const char kBidirectionalAdvice[] =
    "the player needs a port that can read its data lines: choose a bidirectional mode "
    "(PS/2, EPP or ECP) for the parallel port in the BIOS setup";
inline constexpr const char kRootAdvice[] =
    "direct register access through ioperm needs root (or the CAP_SYS_RAWIO capability); "
    "without it, load the ppdev module (sudo modprobe ppdev) and use the port's /dev/parportN";
inline constexpr const char kUsbPrinterAdvice[] =
    "is a USB printer adapter: it gives no register access and cannot drive the player; "
    "the player needs a real parallel port (on the mainboard or a PCI/PCIe card)";
inline constexpr const char kLpNodeAdvice[] =
    "is the printer driver's node, not a port: use the port's /dev/parportN instead";

// True for the nodes of USB printer adapters (/dev/usb/lp*, /dev/usblp*).
bool IsUsbPrinterNode(const std::string& node);
// True for the nodes of the lp printer driver (/dev/lpN).
bool IsLpDriverNode(const std::string& node);

// What stops this user from opening node, with the fix: "permission denied: /dev/parport0
// belongs to group 'lp'; add yourself to it (sudo usermod -aG lp $USER) and log in again".
// Empty when the node can be opened for reading and writing.
std::string NodeAccessProblem(const std::string& node);

// The text of a libieee1284 result code (E1284_*).
const char* Ieee1284ResultText(int code);

}  // namespace mpman::backends
