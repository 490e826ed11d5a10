/*
 * Sorts device nodes by path alone and turns a failed access into one line of advice. The node
 * tests compare text without touching the file system, while NodeAccessProblem asks the system and
 * looks up the node's group only after a permission error. Ieee1284ResultText maps library codes
 * to fixed strings that need no freeing.
 */
#include "link/backends/port_problems.h"

#include <grp.h>
#include <ieee1284.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mpman::backends {
namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

bool IsUsbPrinterNode(const std::string& node) {
  return StartsWith(node, "/dev/usb/lp") || StartsWith(node, "/dev/usblp");
}

bool IsLpDriverNode(const std::string& node) {
  // The prefix is seven characters, so "/dev/lp0" passes, while "/dev/lp" has no digit and
  // "/dev/lpx" fails in the loop.
  if (!StartsWith(node, "/dev/lp") || node.size() == 7) return false;
  for (std::size_t i = 7; i < node.size(); ++i) {
    if (node[i] < '0' || node[i] > '9') return false;
  }
  return true;
}

std::string NodeAccessProblem(const std::string& node) {
  if (access(node.c_str(), R_OK | W_OK) == 0) return {};
  // Saved at once, since the string building below may change errno.
  int error = errno;
  if (error == ENOENT) return node + " does not exist";
  if (error != EACCES && error != EPERM) return node + ": " + std::strerror(error);

  std::string problem = "permission denied: " + node;
  struct stat info {};
  // When the group cannot be read, the bare denial is still a usable answer.
  if (stat(node.c_str(), &info) != 0) return problem;
  if (const struct group* owner = getgrgid(info.st_gid)) {
    std::string name = owner->gr_name;
    problem += " belongs to group '" + name + "'; add yourself to it (sudo usermod -aG " + name +
               " $USER) and log in again";
  } else {
    // A group id without a database entry has no name to put in the command, so its number is
    // shown.
    problem += " belongs to group " + std::to_string(info.st_gid) +
               "; add yourself to that group and log in again";
  }
  return problem;
}

const char* Ieee1284ResultText(int code) {
  switch (code) {
    case E1284_OK:
      return "no error";
    case E1284_NOTIMPL:
      return "not implemented in libieee1284";
    case E1284_NOTAVAIL:
      return "not available on this system";
    case E1284_TIMEDOUT:
      return "timed out";
    case E1284_REJECTED:
      return "negotiation rejected";
    case E1284_NEGFAILED:
      return "negotiation failed";
    case E1284_NOMEM:
      return "out of memory";
    case E1284_INIT:
      return "the port could not be initialised";
    case E1284_SYS:
      return "the system refused the access";
    case E1284_NOID:
      return "no device ID available";
    case E1284_INVALIDPORT:
      return "invalid port";
    default:
      return "unknown libieee1284 error";
  }
}

}  // namespace mpman::backends
