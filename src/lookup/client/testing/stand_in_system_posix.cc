/*
 * POSIX versions of the test worker's system calls: claimFile succeeds only for the opener that
 * creates the path, through O_CREAT with O_EXCL, and the sleeping child is a fork that execs this
 * program.
 */
#include <fcntl.h>
#include <unistd.h>

#include "stand_in_system.h"

long long ownPid() { return ::getpid(); }

bool claimFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

long long startSleepingChild(const char* self) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(self, self, kSleepArgument, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
