// vornex_host: a stand-in for the Vornex host application, to run mpman.dll under Wine.
//
//   vornex_host --dll PATH [--mode N] [--file PATH]... [--script STEPS] [--trace-redraws]
//               [--cancel-at-redraw N] [--cancel-by button|escape|close]
//               [--hold-at-redraw N] [--hold-ms MS]
//               [--inpout-dir DIR] [--port-instructions IMAGE[,options] [--port-base N]]
//               [--paint-check-ms MS]
//
// It opens a window with list box 1019 holding one item per --file (the file's base name)
// and the parallel array of 264-byte records holding the paths, loads the DLL with
// LoadLibraryA, and calls do_feed_mpman(window, reserved, records, mode) on its own thread
// while the watcher thread (watcher.h) and the redraw hook (redraw_hook.h) print what the
// plug-in shows and play the user. --inpout-dir adds a folder to the DLL search path, where
// the test inpout32.dll lies; when that DLL was loaded, its simulator is saved after the
// call and its access counts printed ("inpout in=N out=N violations=N"). "callee popped N"
// says how many bytes of arguments do_feed_mpman took off the stack (0: cdecl). Last line:
// "result N". --port-instructions carries out the in and out instructions that the plug-in
// executes itself on a simulated player at --port-base (default 888), see port_instructions.h.
// Exit status 0 when the harness itself worked, 2 for a bad command line, 3 when the DLL or
// its export cannot be loaded.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "event_log.h"
#include "port_instructions.h"
#include "redraw_hook.h"
#include "watcher.h"
#include "window_reader.h"

namespace {

using namespace vornex;

// The host's record of one file, as the plug-in reads it.
struct HostFileRecord {
  char path[264];
};
static_assert(sizeof(HostFileRecord) == 264);

using FeedFunction = std::int32_t(__cdecl*)(void*, std::uint32_t, const void*, std::int32_t);
using FinishFunction = void(__stdcall*)(std::uint32_t* ins, std::uint32_t* outs,
                                        std::uint32_t* violations);

constexpr int kHostListId = 1019;
constexpr std::uint32_t kReserved = 0x5EED5EEDu;

HANDLE barrier = nullptr;

}  // namespace

// Calls feed with the four arguments as a cdecl caller pushes them and stores in *popped how
// many bytes of them the callee took off the stack itself: 0 for a cdecl export, 16 for a
// stdcall one, which a cdecl host would leave with its stack pointer off by 16.
extern "C" std::int32_t CallCountingPops(FeedFunction feed, void* window, std::uint32_t reserved,
                                         const void* records, std::int32_t mode,
                                         std::int32_t* popped);
asm(R"(
  .text
  .globl _CallCountingPops
_CallCountingPops:
  push %ebp
  mov %esp, %ebp
  push %ebx
  mov %esp, %ebx          # the stack pointer before the arguments
  push 24(%ebp)
  push 20(%ebp)
  push 16(%ebp)
  push 12(%ebp)
  call *8(%ebp)
  lea -16(%ebx), %ecx     # where it stands when the callee popped nothing
  mov %esp, %edx
  sub %ecx, %edx          # the bytes it popped
  mov 28(%ebp), %ecx
  mov %edx, (%ecx)
  mov %ebx, %esp
  pop %ebx
  pop %ebp
  ret
)");

namespace {

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kBarrierMessage) {
    SetEvent(barrier);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

std::string BaseName(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

struct Arguments {
  std::string dll;
  int mode = 0;
  std::vector<std::string> files;
  std::string script;
  int paintCheckMs = 0;
  std::string inpoutDir;
  std::string portInstructions;
  int portBase = 888;
  RedrawHookSetup redraws;
};

bool Parse(int argc, char** argv, Arguments* args) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--trace-redraws") {
      args->redraws.trace = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (name == "--dll") {
      args->dll = value;
    } else if (name == "--mode") {
      args->mode = std::stoi(value);
    } else if (name == "--file") {
      args->files.push_back(value);
    } else if (name == "--script") {
      args->script = value;
    } else if (name == "--cancel-at-redraw") {
      args->redraws.cancelAt = std::stoi(value);
    } else if (name == "--cancel-by") {
      if (value == "button") {
        args->redraws.cancelBy = CancelBy::kButton;
      } else if (value == "escape") {
        args->redraws.cancelBy = CancelBy::kEscape;
      } else if (value == "close") {
        args->redraws.cancelBy = CancelBy::kClose;
      } else {
        return false;
      }
    } else if (name == "--hold-at-redraw") {
      args->redraws.holdAt = std::stoi(value);
    } else if (name == "--hold-ms") {
      args->redraws.holdMs = std::stoi(value);
    } else if (name == "--paint-check-ms") {
      args->paintCheckMs = std::stoi(value);
    } else if (name == "--inpout-dir") {
      args->inpoutDir = value;
    } else if (name == "--port-instructions") {
      args->portInstructions = value;
    } else if (name == "--port-base") {
      args->portBase = std::stoi(value);
    } else {
      return false;
    }
  }
  return !args->dll.empty();
}

HWND CreateHostWindow(const std::vector<std::string>& files) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = HostProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "VornexHost";
  RegisterClassA(&windowClass);
  HWND host = CreateWindowA("VornexHost", "Vornex", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                            480, nullptr, nullptr, windowClass.hInstance, nullptr);
  // Not sorted: item j must stay beside record j.
  HWND list =
      CreateWindowA("LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOTIFY, 10, 10, 300, 200,
                    host, reinterpret_cast<HMENU>(kHostListId), windowClass.hInstance, nullptr);
  for (const std::string& file : files) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(BaseName(file).c_str()));
  }
  return host;
}

void ReportInpout() {
  HMODULE inpout = GetModuleHandleA("inpout32.dll");
  if (inpout == nullptr) return;
  auto finish = reinterpret_cast<FinishFunction>(
      reinterpret_cast<void*>(GetProcAddress(inpout, "TestFinish")));
  if (finish == nullptr) {
    Log("inpout loaded, not the test one");
    return;
  }
  std::uint32_t ins = 0;
  std::uint32_t outs = 0;
  std::uint32_t violations = 0;
  finish(&ins, &outs, &violations);
  Log("inpout in=" + std::to_string(ins) + " out=" + std::to_string(outs) +
      " violations=" + std::to_string(violations));
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, &args)) {
    std::fputs("usage: vornex_host --dll PATH [--mode N] [--file PATH]... [--script STEPS]\n",
               stderr);
    return 2;
  }
  if (!args.inpoutDir.empty()) SetDllDirectoryA(args.inpoutDir.c_str());
  if (!args.portInstructions.empty() &&
      !EmulatePortInstructions(args.portInstructions, args.portBase)) {
    Log("cannot make the player " + args.portInstructions);
    return 2;
  }
  Log(std::string("windows ") + ((GetVersion() & 0x80000000u) != 0 ? "9x" : "nt"));

  std::vector<HostFileRecord> records(args.files.size() + 1);
  for (std::size_t j = 0; j < args.files.size(); ++j) {
    std::strncpy(records[j].path, args.files[j].c_str(), sizeof records[j].path - 1);
  }
  HWND host = CreateHostWindow(args.files);
  SetHostWindow(host);

  HMODULE plugin = LoadLibraryA(args.dll.c_str());
  if (plugin == nullptr) {
    Log("cannot load " + args.dll + ", error " + std::to_string(GetLastError()));
    return 3;
  }
  auto feed = reinterpret_cast<FeedFunction>(
      reinterpret_cast<void*>(GetProcAddress(plugin, "do_feed_mpman")));
  if (feed == nullptr) {
    Log("no do_feed_mpman in " + args.dll);
    return 3;
  }

  barrier = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  InstallRedrawHook(args.redraws);
  StartWatcher(WatcherSetup{GetCurrentThreadId(), barrier, args.script, args.paintCheckMs});
  Log("call mode=" + std::to_string(args.mode) + " files=" + std::to_string(args.files.size()));
  std::int32_t popped = -1;
  const std::int32_t result =
      CallCountingPops(feed, host, kReserved, records.data(), args.mode, &popped);
  StopWatcher();
  Log("callee popped " + std::to_string(popped));
  ReportInpout();
  ReportPortInstructions();
  Log("redraws " + std::to_string(RedrawCount()));
  Log("result " + std::to_string(result));
  return 0;
}
