#pragma once
// The host's command line: what it asks for and how it is parsed.

#include <string>

#include "base/flags.h"
#include "ci_options.h"

namespace zerin::host {

struct Options {
  std::string baseDir;
  std::string dataRoot;
  bool serveOnly = false;
  NativeCiOptions ci;
};

// Registers every host option on `flags`, bound to `options` (whose baseDir holds the default).
void defineOptions(FlagSet& flags, Options& options);

}  // namespace zerin::host
