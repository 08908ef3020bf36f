#pragma once
// Code loaded at run time: a module (a shared library built with the program) opened on first need
// and kept for the rest of the process.

#include <string>

#include "base/error.h"

namespace zerin::platform {

// The address of `symbol` in the module at `path`, opening the module first (once per path; it is
// never closed). Failures, kind kIO: "load <path>: <the system's reason>" (a missing file, a
// library the module needs that is not installed), "find <symbol> in <path>: <the system's
// reason>". Any thread.
Result<void*> moduleSymbol(const std::string& path, const std::string& symbol);

// How the system names a module file: "<stem>.so" on POSIX systems, "<stem>.dll" on Windows.
std::string moduleFileName(const std::string& stem);

}  // namespace zerin::platform
