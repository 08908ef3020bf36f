#pragma once
// What the host knows of itself before the API server starts: the installed files the server reads
// and serves, and the program's own facts that diagnostics report. The host fills it once; the
// server record carries it unchanged. No HTTP types here, so the host can fill it without them.

#include <string>

namespace zerin::httpapi {

struct Installation {
  std::string InitialState;   // initial state file, read when a profile has no data file yet
  std::string ReferenceFile;  // served by GET /api/reference
  std::string WebRoot;        // the page and its neighbours
  std::string Version;
  std::string BuildRole;
  std::string BaseDir;      // assets are served from its "assets" directory
  std::string UpdaterPath;  // only reported
  long ProcessID = 0;
};

}  // namespace zerin::httpapi
