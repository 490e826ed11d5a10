// The commands of mpman. Each returns the exit status.
//
//   put FILE...   upload mode, the files as the host's list, in the order given
//   ls            contents mode: the dialog's figures and rows, then OK
//   get ROW...    contents mode: the rows selected, Download, OK
//   rm ROW...     contents mode: the rows selected, Delete, OK
//   init          initialize mode, after a confirmation on a terminal
//   ports         the ports libieee1284 finds; no job
#pragma once

#include "cli/session.h"

namespace mpman::cli {

int RunPut(Session& session);
int RunLs(Session& session);
int RunGet(Session& session);
int RunRm(Session& session);
int RunInit(Session& session);
int RunPorts(Session& session);

}  // namespace mpman::cli
