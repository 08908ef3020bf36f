#pragma once
// The stand-in worker's system calls, one file per system.

#include <string>
#include <vector>

// The argument that makes the stand-in a child that sleeps for a minute and exits.
inline constexpr char kSleepArgument[] = "--stand-in-sleep";

// This process's identifier.
long long ownPid();

// Creates `path` if it does not exist yet; false when it does.
bool claimFile(const std::string& path);

// Starts `self` with kSleepArgument as a child that the host's kill of the worker reaches (same
// process group, or the same job on Windows); returns its process identifier.
long long startSleepingChild(const char* self);

// The arguments after the program name, in UTF-8.
std::vector<std::string> arguments(int argc, char** argv);
