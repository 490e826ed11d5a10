/*
 * Takes mpman from its arguments to its exit status: parse, start a session, run the one command
 * chosen, finish the session. The status passes through each stage, and an interrupt can replace
 * the normal return at the end.
 */
#include "cli/run.h"

#include <cstdio>

#include "cli/check_command.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/map_command.h"
#include "cli/order_command.h"
#include "cli/recover_command.h"
#include "cli/rename_command.h"
#include "cli/session.h"
#include "ui/console/interrupt.h"

namespace mpman::cli {

namespace {

int RunCommand(Session& session, host::ServeEntry serve) {
  switch (session.options().command) {
    case Command::kPut:
      return RunPut(session);
    case Command::kLs:
      return RunLs(session);
    case Command::kGet:
      return RunGet(session);
    case Command::kRm:
      return RunRm(session);
    case Command::kInit:
      return RunInit(session);
    case Command::kPorts:
      return RunPorts(session);
    case Command::kRecover:
      return RunRecover(session);
    case Command::kCheck:
      return RunCheck(session);
    case Command::kMap:
      return RunMap(session);
    case Command::kOrder:
      return RunOrder(session);
    case Command::kMv:
      return RunRename(session);
    case Command::kServe:
      return serve(session, {session.options().listen, session.options().openBrowser});
    case Command::kNone:
      break;
  }
  return host::kExitUsage;
}

}  // namespace

int Run(int argc, const char* const* argv, host::ServeEntry serve) {
  CliOptions options;
  int parsed = ParseCommandLine(argc, argv, &options);
  // A status from 0 up ends the program here; a negative one means there is a command to run.
  if (parsed >= 0) return parsed;

  int status = host::kExitFailed;
  {
    // Scoped so that the session is destroyed before EndAfterInterrupt, and declared after the
    // options it is given, which outlive it.
    Session session(options);
    if (!session.Start(&status)) return status;
    status = session.Finish(RunCommand(session, serve));
    // Only a plain failure is made more precise; success and other statuses stay as they are.
    if (status == host::kExitFailed && session.unusable()) status = host::kExitUnusable;
  }
  // Ctrl-C stopped the job, which has cleaned up and said so: the program ends as one that
  // Ctrl-C stopped. mpman serve takes Ctrl-C as its way to stop, and ends by its status.
  if (console::Interrupted() && options.command != Command::kServe) {
    // Flushes every output stream first, as a process ended by a signal loses what stdio still
    // buffers.
    std::fflush(nullptr);
    console::EndAfterInterrupt();
  }
  return status;
}

}  // namespace mpman::cli
