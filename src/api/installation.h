#pragma once
// What the host knows of itself before the API server starts: the installed files the server reads
// and serves, and the program's own facts that diagnostics report. The host fills it once; the
// server record carries it unchanged. No HTTP types here, so the host can fill it without them.

#include <string>

namespace zerin::api {

struct Installation {
  std::string initialState;   // initial state file, read when a profile has no data file yet
  std::string referenceFile;  // served by GET /api/reference
  std::string webRoot;        // the page and its neighbours
  std::string version;
  std::string buildRole;
  std::string baseDir;      // assets are served from its "assets" directory
  std::string updaterPath;  // only reported
  long processId = 0;
};

}  // namespace zerin::api
