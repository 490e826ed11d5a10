// mpman order ROW...: the player's new play order. The rows given come first, in the order
// given (ranges and lists as get takes them); the others follow in their order. Through
// ReorderEntries, then TxDirectory (cli/directory_change.h).
#pragma once

#include "cli/session.h"

namespace mpman::cli {

int RunOrder(Session& session);

}  // namespace mpman::cli
