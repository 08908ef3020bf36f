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
#include <variant>

#include "liveprobe/probe.h"

namespace zerin::liveprobe {

struct CommandLine {
  Options options;
  std::string output;
};

// What parsing asks the program to do instead of running: print `text` to standard error and end
// with `exitCode` (0 after a help request, 2 for a malformed or unknown option).
struct CommandLineExit {
  int exitCode;
  std::string text;
};

// Parses the arguments after the program name. Options are "--name=value", "-name=value",
// "--name value" or "-name value"; parsing stops at the first argument that is not an option (or
// after "--"). Does not check --output.
std::variant<CommandLine, CommandLineExit> parseCommandLine(std::span<const std::string> args);

// The option summary printed with command-line errors and for a help request.
std::string usage();

// The default browser data directory for a character name: <temp>/ZERIN-KESTRAL/<name>.
std::string defaultDataPath(std::string_view name);

// Encodes `report` and writes it to `output` (directory 0700, file 0600). Returns 0, or 3, 4 or 5
// after printing the error to `err`.
int writeReport(const Result& report, const std::string& output, std::ostream& err);

// The whole program: parse, check --output, run, write the report, choose the exit code.
int workerMain(std::span<const std::string> args, std::ostream& err);

}  // namespace zerin::liveprobe
