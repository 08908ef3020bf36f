#pragma once
// The command-line options of the validation run (-ci-...).

#include <string>

#include "base/flags.h"
#include "json/record.h"

namespace zerin::host {

// Options of the scripted self-validation run (validation.h). The validation script receives them
// as one JSON object whose keys are the field names.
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

  friend bool operator==(const NativeCiOptions&, const NativeCiOptions&) = default;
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

// Whether any -ci-... option was given.
inline bool anyCiOption(const NativeCiOptions& options) { return options != NativeCiOptions{}; }

// Registers the -ci-... options on `flags`, bound to `options`.
void defineCiOptions(FlagSet& flags, NativeCiOptions& options);

}  // namespace zerin::host
