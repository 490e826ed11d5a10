/*
 * Hands the command line to Run and returns its exit status.
 */
#include "cli/run.h"

int main(int argc, char** argv) {
  return mpman::cli::Run(argc, argv);
}
