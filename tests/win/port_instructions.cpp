/*
 * Runs byte port instructions against a simulated player by catching the fault they raise.
 * EmulatePortInstructions makes and opens the player, then registers OnException, which decodes
 * the faulting instruction, forwards it to the player and resumes. ReportPortInstructions closes
 * the player and logs the counters the handler has kept.
 */
#include "port_instructions.h"

#include <windows.h>

#include <cstdint>
#include <memory>

#include "event_log.h"
#include "sim/sim_player.h"

namespace vornex {
namespace {

std::unique_ptr<mpman::sim::SimPlayer> player;
std::uint32_t ins = 0;
std::uint32_t outs = 0;

constexpr std::uint8_t kInByteFromDx = 0xEC;
constexpr std::uint8_t kOutByteToDx = 0xEE;

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ACCESS_VIOLATION) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CONTEXT& context = *exception->ContextRecord;
  const auto* instruction = reinterpret_cast<const std::uint8_t*>(context.Eip);
  const auto port = static_cast<std::uint16_t>(context.Edx & 0xFFFF);
  if (*instruction == kInByteFromDx) {
    ++ins;
    // Just the low byte, AL, is replaced, as the instruction itself would do: Eax 0x12345678 with
    // 0x7F read becomes 0x1234567F.
    context.Eax = (context.Eax & ~0xFFu) | player->In(port);
  } else if (*instruction == kOutByteToDx) {
    ++outs;
    player->Out(port, static_cast<std::uint8_t>(context.Eax & 0xFF));
  } else {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Both opcodes are one byte long. Without this step the same instruction would fault again
  // without end.
  context.Eip += 1;
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool EmulatePortInstructions(const std::string& simulator, int base) {
  mpman::sim::SimOptions options;
  std::string problem;
  if (!mpman::sim::ParseSimOptions(simulator.c_str(), &options, &problem)) return false;
  player = mpman::sim::SimPlayer::Create(options, &problem);
  if (!player) return false;
  // Opened before the handler is registered, because OnException relies on a player that is ready
  // to answer.
  player->Open(base);
  return AddVectoredExceptionHandler(1, OnException) != nullptr;
}

void ReportPortInstructions() {
  if (!player) return;
  player->Close();
  Log("port instructions in=" + std::to_string(ins) + " out=" + std::to_string(outs) +
      " violations=" + std::to_string(player->violationCount()));
}

}  // namespace vornex
