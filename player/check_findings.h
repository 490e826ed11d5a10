// What the consistency check finds (PlayerSession::Check, and every directory read, whose
// findings LastCheck() holds): one Finding per inconsistency, of one of these kinds.
//
//   for (const player::CheckFinding& found : session.LastCheck().findings)
//     if (found.finding.kind == player::kFindingBadName) ... found.finding.entry ...
//
// The kinds, by their names (FindingKindName; CheckFinding::kind holds the same):
//   loop, cross-link, beyond-medium, directory-block, free-listed-block, unowned-block,
//   size-mismatch, bad-size, bad-name (a stored name no file may bear: rename mends it),
//   list-head, misplaced-marker, marker-type, info-record, foreign-record.
// Each finding gives the entry (a position from 0, or -1), the other entry of a cross-link,
// the first and last block concerned and a count of blocks.
#pragma once

#include "device/directory_check.h"

namespace mpman::player {

using ::mpman::Finding;
using ::mpman::FindingKind;
using enum ::mpman::FindingKind;
using ::mpman::FindingKindName;
// The findings a report keeps at most (CheckReport::total counts them all).
using ::mpman::kMaxFindings;

}  // namespace mpman::player
