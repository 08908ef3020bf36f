// KESTRAL, the lookup worker: one probe of the official character site per run, one report file.

#include <iostream>
#include <string>
#include <vector>

#include "liveprobe/worker.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zerin::liveprobe::workerMain(args, std::cerr);
}
