// A machine with one parallel port, parport0 at 0x378, for LD_PRELOAD into a program that
// reaches the port through libieee1284: the calls of the C library that libieee1284 and the
// program make to find and open the port are answered here, and the ioctls of the device node
// by FakeParport on the player simulator. Everything else goes to the C library unchanged.
//
// Environment:
//   FAKE_PPDEV_PLAYER  the simulator behind the port, as after "sim:" (IMAGE[,options]);
//                      without it nothing is answered here
//   FAKE_PPDEV_TRACE   a file for the trace of every register access the kernel makes
//   FAKE_PPDEV_MODES   the port's modes as the kernel names them, default PCSPP,TRISTATE
//   FAKE_PPDEV_FAULT   held: another driver holds the port alone (every claim fails);
//                      denied: the node belongs to group lp, which the user is not in
// What the kernel would not do, or the player saw as a protocol violation, is told on stderr
// at exit, on lines that begin with "fake ppdev: ".
//
// What the machine shows: /proc/sys/dev/parport with parport0 (base-addr, irq, dma, modes)
// and default; /dev/parport0, a character device of group lp. It has no other parallel port
// node, no /dev/port, no /proc/parport and no /etc/ieee1284.conf, and ioperm is refused, so
// that a run never reaches a real port of the machine it runs on.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <linux/parport.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "sim/sim_player.h"
#include "sim/trace_port.h"
#include "tests/fake_ppdev/fake_parport.h"

namespace mpman::fakeppdev {
namespace {

constexpr char kNode[] = "/dev/parport0";
constexpr char kProcDir[] = "/proc/sys/dev/parport";
constexpr char kPortDir[] = "/proc/sys/dev/parport/parport0/";

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Tell(const std::string& text) {
  std::string line = "fake ppdev: " + text + "\n";
  ssize_t written = write(2, line.data(), line.size());
  (void)written;
}

struct ModeName {
  unsigned bit;
  const char* name;
};
// In the order the kernel lists them.
constexpr ModeName kModeNames[] = {
    {PARPORT_MODE_PCSPP, "PCSPP"},   {PARPORT_MODE_TRISTATE, "TRISTATE"},
    {PARPORT_MODE_COMPAT, "COMPAT"}, {PARPORT_MODE_EPP, "EPP"},
    {PARPORT_MODE_ECP, "ECP"},       {PARPORT_MODE_DMA, "DMA"}};

bool ParseModes(const std::string& text, unsigned* modes) {
  *modes = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string name = text.substr(start, comma == std::string::npos ? comma : comma - start);
    bool known = false;
    for (const ModeName& mode : kModeNames) {
      if (name == mode.name) {
        *modes |= mode.bit;
        known = true;
      }
    }
    if (!known) return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

std::string ModesText(unsigned modes) {
  std::string text;
  for (const ModeName& mode : kModeNames) {
    if ((modes & mode.bit) != 0) text += (text.empty() ? "" : ",") + std::string(mode.name);
  }
  return text + "\n";
}

// The parallel-port paths. The machine answers every one of them itself (most with ENOENT),
// so that none reaches the real system.
bool Hidden(const char* path) {
  static const char* const kPrefixes[] = {"/dev/parport", "/dev/lp", "/proc/parport",
                                          "/proc/sys/dev/parport"};
  if (std::strcmp(path, "/etc/ieee1284.conf") == 0 || std::strcmp(path, "/dev/port") == 0) {
    return true;
  }
  for (const char* prefix : kPrefixes) {
    if (StartsWith(path, prefix)) return true;
  }
  return false;
}

// The image path taken from the folder the program starts in: a job may work in another.
sim::SimOptions Anchored(sim::SimOptions options) {
  char folder[4096];
  if (!options.image.empty() && options.image[0] != '/' && getcwd(folder, sizeof folder)) {
    options.image = std::string(folder) + "/" + options.image;
  }
  return options;
}

class Machine {
 public:
  // The machine of this process, or null when FAKE_PPDEV_PLAYER is not set. The files the
  // simulator opens while it is made are none of the machine's paths, so they do not come
  // back here.
  static Machine* Get() {
    static Machine* machine = Make();
    return machine;
  }
  // The machine if it is made already; for the calls on file descriptors.
  static Machine* Made() { return made_; }

  ~Machine() {
    // The process ends with the node still open: the kernel closes it.
    if (!files_.empty()) {
      files_.clear();
      CloseRegisters();
    }
    if (trace_) trace_->Flush();
    if (player_->violationCount() > 0) {
      Tell("the simulated player saw " + std::to_string(player_->violationCount()) +
           " protocol violations, the first: " + player_->violations().front());
    }
    if (!port_->trouble().empty()) Tell(port_->trouble());
  }

  bool denied() const { return denied_; }
  unsigned modes() const { return config_.modes; }

  int Open(int fd) {
    if (files_.empty() && !registers_->Open(kBase)) return -ENODEV;
    files_[fd] = OpenFile{};
    return 0;
  }
  bool Holds(int fd) const { return files_.count(fd) != 0; }
  int Ioctl(int fd, unsigned long request, void* argument) {
    return port_->Ioctl(files_[fd], request, argument);
  }
  void Close(int fd) {
    port_->Closed(files_[fd]);
    files_.erase(fd);
    if (files_.empty()) CloseRegisters();
  }

 private:
  static Machine* Make() {
    const char* player = std::getenv("FAKE_PPDEV_PLAYER");
    if (player == nullptr) return nullptr;
    // Made once and never destroyed before exit, when its report is due.
    static Machine machine;
    std::string problem;
    sim::SimOptions options;
    if (!sim::ParseSimOptions(player, &options, &problem) ||
        !(machine.player_ = sim::SimPlayer::Create(Anchored(options), &problem))) {
      Tell("FAKE_PPDEV_PLAYER: " + problem);
      std::exit(125);
    }
    const char* modes = std::getenv("FAKE_PPDEV_MODES");
    machine.config_.modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE;
    if (modes != nullptr && !ParseModes(modes, &machine.config_.modes)) {
      Tell(std::string("FAKE_PPDEV_MODES: not a list of PCSPP, TRISTATE, COMPAT, EPP, ECP, DMA: ") +
           modes);
      std::exit(125);
    }
    const char* fault = std::getenv("FAKE_PPDEV_FAULT");
    std::string faultName = fault != nullptr ? fault : "";
    machine.config_.heldAlone = faultName == "held";
    machine.denied_ = faultName == "denied";
    if (!faultName.empty() && faultName != "held" && faultName != "denied") {
      Tell("FAKE_PPDEV_FAULT: held or denied, not " + faultName);
      std::exit(125);
    }
    machine.registers_ = machine.player_.get();
    if (const char* trace = std::getenv("FAKE_PPDEV_TRACE")) {
      machine.traceFile_ = std::fopen(trace, "w");
      if (machine.traceFile_ == nullptr) {
        Tell(std::string("FAKE_PPDEV_TRACE: cannot write ") + trace);
        std::exit(125);
      }
      machine.trace_ = std::make_unique<sim::TracePort>(*machine.player_, machine.traceFile_);
      machine.registers_ = machine.trace_.get();
    }
    machine.port_ = std::make_unique<FakeParport>(*machine.registers_, machine.config_);
    made_ = &machine;
    return &machine;
  }

  Machine() = default;

  // The last file is gone: the player's image is saved as after any job.
  void CloseRegisters() {
    registers_->Close();
    if (!player_->saveError().empty()) {
      Tell("the simulated player's image was not saved: " + player_->saveError());
    }
  }

  std::unique_ptr<sim::SimPlayer> player_;
  std::FILE* traceFile_ = nullptr;
  std::unique_ptr<sim::TracePort> trace_;
  PortIo* registers_ = nullptr;
  FakePortConfig config_;
  bool denied_ = false;
  std::unique_ptr<FakeParport> port_;
  std::map<int, OpenFile> files_;
  static inline Machine* made_ = nullptr;
};

// Made as the program starts, so that a relative trace path is taken from the folder it was
// started in, whatever folder it works in later.
__attribute__((constructor)) void MakeTheMachine() {
  Machine::Get();
}

Machine* ForPath(const char* path) {
  return path != nullptr && Hidden(path) ? Machine::Get() : nullptr;
}

// What the files of the port's /proc folder hold; null for a name the kernel has not.
std::string ProcFile(const Machine& machine, const char* path) {
  if (!StartsWith(path, kPortDir)) return {};
  std::string name = path + std::strlen(kPortDir);
  if (name == "base-addr") return "888\t1912\n";
  if (name == "irq" || name == "dma") return "-1\n";
  if (name == "modes") return ModesText(machine.modes());
  return {};
}

// A file of the given text, readable from its start.
int TextFile(const std::string& text) {
  int fd = memfd_create("fake-proc", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int Fail(int error) {
  errno = error;
  return -1;
}

// The open of a path the machine answers: the fd, -1 with errno, or -2 when it is not one.
int OpenFaked(const char* path, int flags) {
  Machine* machine = ForPath(path);
  if (machine == nullptr) return -2;
  if (std::strcmp(path, kNode) == 0) {
    if (machine->denied()) return Fail(EACCES);
    int fd =
        Real<int (*)(const char*, int, ...)>("open")("/dev/null", (flags & O_CLOEXEC) | O_RDWR);
    if (fd < 0) return -1;
    int result = machine->Open(fd);
    if (result < 0) {
      close(fd);
      return Fail(-result);
    }
    return fd;
  }
  std::string text = ProcFile(*machine, path);
  if (text.empty()) return Fail(ENOENT);
  if ((flags & O_ACCMODE) != O_RDONLY) return Fail(EACCES);
  return TextFile(text);
}

// stat of a path the machine answers: 0, -1 with errno, or -2 when it is not one.
int StatFaked(const char* path, struct stat* info) {
  Machine* machine = ForPath(path);
  if (machine == nullptr) return -2;
  std::memset(info, 0, sizeof *info);
  if (std::strcmp(path, kNode) == 0) {
    const struct group* lp = getgrnam("lp");
    info->st_mode = S_IFCHR | 0660;
    info->st_rdev = makedev(99, 0);
    info->st_gid = lp != nullptr ? lp->gr_gid : 7;
    return 0;
  }
  if (std::strcmp(path, kProcDir) == 0 ||
      std::strcmp(path, "/proc/sys/dev/parport/parport0") == 0 ||
      std::strcmp(path, "/proc/sys/dev/parport/default") == 0) {
    info->st_mode = S_IFDIR | 0555;
    return 0;
  }
  std::string text = ProcFile(*machine, path);
  if (text.empty()) return Fail(ENOENT);
  info->st_mode = S_IFREG | 0444;
  return 0;
}

// The listing of /proc/sys/dev/parport.
struct FakeDir {
  int next = 0;
  dirent entry{};
};
constexpr const char* kProcEntries[] = {".", "..", "default", "parport0"};
std::set<FakeDir*>& FakeDirs() {
  static std::set<FakeDir*> dirs;
  return dirs;
}

}  // namespace
}  // namespace mpman::fakeppdev

using namespace mpman::fakeppdev;

// The C library's names, exported past the hidden default of the rest.
#define FAKE_PPDEV_EXPORT __attribute__((visibility("default")))

extern "C" {

FAKE_PPDEV_EXPORT int open(const char* path, int flags, ...) {
  int result = OpenFaked(path, flags);
  if (result != -2) return result;
  va_list rest;
  va_start(rest, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return Real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

FAKE_PPDEV_EXPORT int open64(const char* path, int flags, ...) {
  int result = OpenFaked(path, flags);
  if (result != -2) return result;
  va_list rest;
  va_start(rest, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return Real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

FAKE_PPDEV_EXPORT FILE* fopen(const char* path, const char* mode) {
  int fd = OpenFaked(path, mode != nullptr && mode[0] == 'r' && std::strchr(mode, '+') == nullptr
                               ? O_RDONLY
                               : O_RDWR);
  if (fd == -1) return nullptr;
  if (fd >= 0) return fdopen(fd, mode);
  return Real<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

FAKE_PPDEV_EXPORT FILE* fopen64(const char* path, const char* mode) {
  return fopen(path, mode);
}

FAKE_PPDEV_EXPORT int close(int fd) {
  Machine* machine = Machine::Made();
  if (machine != nullptr && machine->Holds(fd)) machine->Close(fd);
  return Real<int (*)(int)>("close")(fd);
}

FAKE_PPDEV_EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list rest;
  va_start(rest, request);
  void* argument = va_arg(rest, void*);
  va_end(rest);
  Machine* machine = Machine::Made();
  if (machine != nullptr && machine->Holds(fd)) {
    int result = machine->Ioctl(fd, request, argument);
    return result < 0 ? Fail(-result) : result;
  }
  return Real<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
}

FAKE_PPDEV_EXPORT int access(const char* path, int how) {
  Machine* machine = ForPath(path);
  if (machine != nullptr && std::strcmp(path, kNode) == 0) {
    return machine->denied() && (how & (R_OK | W_OK)) != 0 ? Fail(EACCES) : 0;
  }
  struct stat info {};
  int result = StatFaked(path, &info);
  if (result != -2) return result;
  return Real<int (*)(const char*, int)>("access")(path, how);
}

FAKE_PPDEV_EXPORT int stat(const char* path, struct stat* info) {
  int result = StatFaked(path, info);
  if (result != -2) return result;
  return Real<int (*)(const char*, struct stat*)>("stat")(path, info);
}

// The stat of the older C library interface, which libieee1284 calls.
FAKE_PPDEV_EXPORT int __xstat(int version, const char* path, struct stat* info) {
  int result = StatFaked(path, info);
  if (result != -2) return result;
  return Real<int (*)(int, const char*, struct stat*)>("__xstat")(version, path, info);
}

FAKE_PPDEV_EXPORT DIR* opendir(const char* path) {
  if (ForPath(path) != nullptr) {
    if (std::strcmp(path, kProcDir) != 0) {
      errno = ENOENT;
      return nullptr;
    }
    auto* dir = new FakeDir;
    FakeDirs().insert(dir);
    return reinterpret_cast<DIR*>(dir);
  }
  return Real<DIR* (*)(const char*)>("opendir")(path);
}

FAKE_PPDEV_EXPORT dirent* readdir(DIR* stream) {
  auto* dir = reinterpret_cast<FakeDir*>(stream);
  if (FakeDirs().count(dir) == 0) return Real<dirent* (*)(DIR*)>("readdir")(stream);
  if (dir->next == static_cast<int>(std::size(kProcEntries))) return nullptr;
  const char* name = kProcEntries[dir->next++];
  dir->entry = dirent{};
  dir->entry.d_ino = static_cast<ino_t>(dir->next);
  dir->entry.d_type = DT_DIR;
  std::snprintf(dir->entry.d_name, sizeof dir->entry.d_name, "%s", name);
  return &dir->entry;
}

FAKE_PPDEV_EXPORT int closedir(DIR* stream) {
  auto* dir = reinterpret_cast<FakeDir*>(stream);
  if (FakeDirs().erase(dir) == 0) return Real<int (*)(DIR*)>("closedir")(stream);
  delete dir;
  return 0;
}

// Direct register access needs a privilege that this machine gives nobody.
FAKE_PPDEV_EXPORT int ioperm(unsigned long from, unsigned long count, int on) {
  if (Machine::Get() != nullptr) return Fail(EPERM);
  return Real<int (*)(unsigned long, unsigned long, int)>("ioperm")(from, count, on);
}

}  // extern "C"
