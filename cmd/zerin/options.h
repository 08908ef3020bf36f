#pragma once
// The host's command line: what it asks for and how it is parsed.

#include <string>
#include <vector>

#include "base/flags.h"
#include "json/record.h"

namespace zerin::host {

// Options of the scripted self-validation run, acted on by the native window. The validation script
// receives them as one JSON object whose keys are the field names.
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
inline constexpr auto describe(const nativeCIOptions*) {
  using namespace zerin::json;
  using O = nativeCIOptions;
  return fields(field("ReportPath", &O::ReportPath), field("CaptureDir", &O::CaptureDir),
                field("Resize", &O::Resize), field("PersistWrite", &O::PersistWrite),
                field("PersistExpect", &O::PersistExpect), field("LiveName", &O::LiveName),
                field("LiveServer", &O::LiveServer), field("LiveJob", &O::LiveJob),
                field("AddToProfile", &O::AddToProfile),
                field("ExitButtonTest", &O::ExitButtonTest), field("WindowCycle", &O::WindowCycle));
}

struct Options {
  std::string BaseDir;
  std::string DataRoot;
  bool ServeOnly = false;
  nativeCIOptions CI;
};

// Registers every host option on `flags`, bound to `options` (whose BaseDir holds the default).
void defineOptions(FlagSet& flags, Options& options);

}  // namespace zerin::host
