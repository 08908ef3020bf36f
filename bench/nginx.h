#pragma once
// Debian's nginx as a baseline: one worker process in the foreground, serving a directory on a
// loopback port of its own, with a configuration written into a scratch directory. The benchmarks
// use it to measure the machine's floor for sending the same bytes with the same client.

#include <sys/types.h>

#include <string>

namespace zerin::bench {

// The first executable `name` in the usual program directories, "" when there is none.
std::string findProgram(const std::string& name);

// A loopback TCP port that was free a moment ago.
unsigned short freePort();

class Nginx {
 public:
  // Starts nginx on `root` with its configuration, logs and temporary files under `dir`; waits up
  // to two seconds for it to answer. running() tells whether it did.
  Nginx(const std::string& program, const std::string& dir, const std::string& root);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool running() const;
  unsigned short port() const { return port_; }
  // What nginx wrote to its error log, for a start that failed.
  std::string errorLog() const;

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::string dir_;
};

}  // namespace zerin::bench
