// KESTRAL, the lookup worker: one probe of the official character site per run, one report file.

#include <iostream>
#include <string>
#include <vector>

#include "lookup/worker/worker.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = zerin::platform::commandLineArguments(argc, argv);
  return zerin::lookup::workerMain(args, std::cerr);
}
