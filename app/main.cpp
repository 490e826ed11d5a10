// The program mpman: the command line, with mpman serve's web page plugged in.
#include "cli/run.h"
#include "web/serve_command.h"

int main(int argc, char** argv) {
  return mpman::cli::Run(argc, argv, mpman::web::RunServe);
}
