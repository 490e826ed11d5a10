// A test-only inpout32.dll: Inp32 and Out32 drive the player simulator, so that the plug-in's
// real-port path, its run-time loading of inpout32.dll included, runs end to end. Never
// installed or shipped. The simulator is made at the first access from the environment:
//   TEST_INPOUT32_SIM   the simulator's "IMAGE[,options]" (sim/sim_player.h)
//   TEST_INPOUT32_BASE  the port base the player sits at (default 888)
// Without TEST_INPOUT32_SIM no player answers: every read gives 0xFF.
// TestFinish saves the image and hands out the number of Inp32 and Out32 calls and the
// simulator's protocol violations. Loading and unloading are told on standard output
// ("inpout32.dll loaded", "inpout32.dll unloaded"), so that a case sees when the plug-in
// took the DLL and when it let it go.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sim/sim_player.h"

namespace {

std::unique_ptr<mpman::sim::SimPlayer> player;
bool tried = false;
std::uint32_t ins = 0;
std::uint32_t outs = 0;

mpman::sim::SimPlayer* Player() {
  if (tried) return player.get();
  tried = true;
  const char* options = std::getenv("TEST_INPOUT32_SIM");
  if (options == nullptr) return nullptr;
  const char* base = std::getenv("TEST_INPOUT32_BASE");
  mpman::sim::SimOptions parsed;
  std::string problem;
  if (!mpman::sim::ParseSimOptions(options, &parsed, &problem)) return nullptr;
  player = mpman::sim::SimPlayer::Create(parsed, &problem);
  if (player) player->Open(base != nullptr ? std::atoi(base) : 888);
  return player.get();
}

void Say(const char* line) {
  DWORD written = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  WriteFile(out, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  WriteFile(out, "\r\n", 2, &written, nullptr);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) Say("inpout32.dll loaded");
  if (reason == DLL_PROCESS_DETACH) Say("inpout32.dll unloaded");
  return TRUE;
}

extern "C" short __stdcall Inp32(short port) {
  ++ins;
  mpman::sim::SimPlayer* sim = Player();
  return sim != nullptr ? sim->In(static_cast<std::uint16_t>(port)) : 0xFF;
}

extern "C" void __stdcall Out32(short port, short value) {
  ++outs;
  if (mpman::sim::SimPlayer* sim = Player()) {
    sim->Out(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value));
  }
}

extern "C" void __stdcall TestFinish(std::uint32_t* inCount, std::uint32_t* outCount,
                                     std::uint32_t* violations) {
  *inCount = ins;
  *outCount = outs;
  *violations = player ? static_cast<std::uint32_t>(player->violationCount()) : 0;
  if (player) player->Close();
}
