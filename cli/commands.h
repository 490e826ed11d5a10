// The commands of mpman. Each returns the exit status.
//
//   put FILE...   upload mode, the files as the host's list, in the order given
//   ls            contents mode: the dialog's figures and rows, then OK
//   get ROW...    contents mode: the rows selected, Download, OK
//   rm ROW...     contents mode: the rows selected, Delete, OK
//   init          initialize mode, after a confirmation on a terminal
//   ports         the ports libieee1284 finds; no job
#pragma once

#include <string>
#include <vector>

#include "cli/session.h"
#include "link/backends/ieee1284_port.h"

namespace mpman::cli {

int RunPut(Session& session);
int RunLs(Session& session);
int RunGet(Session& session);
int RunRm(Session& session);
int RunInit(Session& session);
int RunPorts(Session& session);

// What ports prints for the ports libieee1284 lists: each with its node, base, whether it
// reads its data lines and whether this user may open it. The standard addresses that
// libieee1284 offers when no kernel driver lists a port are left out; with nothing else
// listed the text says that no port was found and how to have them listed.
std::string PortsReport(const std::vector<backends::ParallelPortInfo>& ports);

// The same ports as a JSON array, one object each: name, node (null when none), base (null
// when none), bidirectional (null when unknown), access_problem (null when it may be opened).
std::string PortsJson(const std::vector<backends::ParallelPortInfo>& ports);

}  // namespace mpman::cli
