#pragma once
// The host's command line: what it asks for and how it is parsed.

#include <string>
#include <vector>

#include "base/flags.h"
#include "json/record.h"

namespace zerin::host {

// Options of the scripted self-validation run, acted on by the native window. The validation script
// receives them as one JSON object whose keys are the field names.
struct NativeCiOptions {
  std::string reportPath;
  std::string captureDir;
  std::string resize;
  std::string persistWrite;
  std::string persistExpect;
  std::string liveName;
  std::string liveServer;
  std::string liveJob;
  bool addToProfile = false;
  bool exitButtonTest = false;
  bool windowCycle = false;
};
inline constexpr auto describe(const NativeCiOptions*) {
  using namespace zerin::json;
  using O = NativeCiOptions;
  return fields(field("ReportPath", &O::reportPath), field("CaptureDir", &O::captureDir),
                field("Resize", &O::resize), field("PersistWrite", &O::persistWrite),
                field("PersistExpect", &O::persistExpect), field("LiveName", &O::liveName),
                field("LiveServer", &O::liveServer), field("LiveJob", &O::liveJob),
                field("AddToProfile", &O::addToProfile),
                field("ExitButtonTest", &O::exitButtonTest), field("WindowCycle", &O::windowCycle));
}

struct Options {
  std::string baseDir;
  std::string dataRoot;
  bool serveOnly = false;
  NativeCiOptions ci;
};

// Registers every host option on `flags`, bound to `options` (whose baseDir holds the default).
void defineOptions(FlagSet& flags, Options& options);

}  // namespace zerin::host
