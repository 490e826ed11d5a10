// The recovery scan: the files found again from what their data blocks say about themselves
// (each block's own record), for PlayerSession::Scan, MatchLiveEntries, ScanStop and
// CopyRecovered.
//
//   auto scan = std::make_unique<player::RecoveryScan>();  // large: allocate it once
//   session.Scan(player::ScanScope::kUnaccounted, *scan, job);
//   for (std::int32_t i = 0; i < scan->chainCount; ++i)
//     ... scan->chains[i].bytes, .complete, scan->NameOf(scan->chains[i]) ...
//   session.CopyRecovered(*scan, scan->chains[0], "/home/me/found.mp3", job);
//
// A chain is complete when it reaches the file's last block, partial when it breaks off; it
// has a name only when an info block still describes it. A scan that met a player no longer
// answering stops (stoppedAt) after kScanGiveUpAfter unreadable blocks in a row.
#pragma once

#include "device/recovery_scan.h"

namespace mpman::player {

using ::mpman::kScanGiveUpAfter;
using ::mpman::RecoveredChain;
using ::mpman::RecoveredName;
using ::mpman::RecoveryScan;
using ::mpman::ScanScope;

}  // namespace mpman::player
