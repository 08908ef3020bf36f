#pragma once
// The worker's command line, written by the host and read by the worker from one table, so the
// two sides cannot drift apart.
//
// Options are "--name=value"; reading also takes "-name=value", "--name value" and "-name value",
// and stops at the first argument that is not an option (or after "--"). The host passes every
// option but the profile address, which it adds only when it has one.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lookup/contract/identity.h"

namespace zerin::lookup {

// The run options handed to the probe run: whom to look up, and how.
struct Options : Identity {
  std::string profileUrl;  // optional official profile address to open directly
  std::string dataPath;    // directory for the browser engine's private data
  int64_t timeoutSeconds = 0;
  bool visible = false;  // the window may be shown on screen; the command line never sets it
};

struct CommandLine : Options {
  std::string output;  // where the report is written
};

// The arguments (after the program name) that ask the worker for `cl`, in the order name, job,
// server, server-id, race, race-name, data-path, output, timeout, and profile-url when it is not
// empty. Values are passed unchanged, each inside its own argument.
std::vector<std::string> formatCommandLine(const CommandLine& cl);

// What reading asks the program to do instead of running: print `text` to standard error and end
// with `exitCode` (0 after a help request, 2 for a malformed or unknown option).
struct CommandLineExit {
  int exitCode;
  std::string text;
};

// Reads the arguments after the program name; options not given keep their defaults (server
// 트리니엘, server-id 2003, race 2, race-name 마족, timeout 120, the rest empty). Does not check
// --output.
std::variant<CommandLine, CommandLineExit> parseCommandLine(std::span<const std::string> args);

// The option summary printed with command-line errors and for a help request.
std::string usage();

}  // namespace zerin::lookup
