#pragma once
// The worker program's command line, report file and exit codes.
//
// Exit codes: 0 lookup succeeded; 1 lookup failed or the run could not start (report written);
// 2 command line malformed or --output missing; 3 encoding the report failed; 4 creating the
// report directory failed; 5 writing the report file failed.

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "lookup/contract/command_line.h"
#include "lookup/worker/probe.h"

namespace zerin::lookup {

// The default browser data directory for a character name: <temp>/ZERIN-KESTRAL/<name>.
std::string defaultDataPath(std::string_view name);

// Encodes `report` and writes it to `output` (directory 0700, file 0600). Returns 0, or 3, 4 or 5
// after printing the error to `err`.
int writeReport(const Report& report, const std::string& output, std::ostream& err);

// The whole program: parse, check --output, run, write the report, choose the exit code.
int workerMain(std::span<const std::string> args, std::ostream& err);

}  // namespace zerin::lookup
