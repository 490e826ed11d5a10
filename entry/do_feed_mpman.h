// The library's one entry point, called by the Vornex host on its user-interface thread.
//
// mode 1 shows the player's contents, mode 2 initializes (formats) the player, any other
// value uploads the files of the host's list box 1019, whose paths are in records (an array
// of 264-byte HostFileRecord, entry/call_context.h). reserved is never read. The result is 1
// when the job succeeded, 0 when it failed or did not start; failures are shown in a
// "VORNEX Error" message box first.
//
// Before the first call the host installs its services (entry/host_services.h). Every call
// reads its settings afresh (entry/settings.h). The library is not re-entrant.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(MPMAN_BUILD_DLL)
#define MPMAN_EXPORT __declspec(dllexport)
#else
#define MPMAN_EXPORT
#endif

extern "C" MPMAN_EXPORT std::int32_t do_feed_mpman(void* hostWindow, std::uint32_t reserved,
                                                   const void* records, std::int32_t mode);
