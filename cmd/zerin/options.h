#pragma once
// The host's command line: what it asks for and how it is parsed.

#include <string>
#include <vector>

#include "base/flags.h"

namespace zerin::host {

// Options of the scripted self-validation run; collected now, acted on by the native window.
struct nativeCIOptions {
  std::string ReportPath;
  std::string CaptureDir;
  std::string Resize;
  std::string PersistWrite;
  std::string PersistExpect;
  std::string LiveName;
  std::string LiveServer;
  std::string LiveJob;
  bool AddToProfile = false;
  bool ExitButtonTest = false;
  bool WindowCycle = false;
};

struct Options {
  std::string BaseDir;
  std::string DataRoot;
  bool ServeOnly = false;
  nativeCIOptions CI;
};

// Registers every host option on `flags`, bound to `options` (whose BaseDir holds the default).
void defineOptions(FlagSet& flags, Options& options);

}  // namespace zerin::host
