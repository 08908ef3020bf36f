/*
 * Provides the nginx baseline. findProgram locates the binary and freePort picks a port. The Nginx
 * constructor writes a configuration under `dir`, spawns nginx with posix_spawn and polls until it
 * answers. The destructor sends SIGTERM and reaps the process. running() and errorLog() report how
 * the start went.
 */
#include "nginx.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace zerin::bench {

// The directories are tried in this order, so the first executable copy wins.
std::string findProgram(const std::string& name) {
  for (const char* d : {"/usr/sbin", "/usr/local/sbin", "/usr/bin", "/usr/local/bin"}) {
    std::string p = std::string(d) + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Binding to port 0 makes the kernel choose a port, and getsockname reads the choice back.
unsigned short freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

Nginx::Nginx(const std::string& program, const std::string& dir, const std::string& root)
    : port_(freePort()), dir_(dir) {
  const std::string tmp = dir + "/nginx-tmp";
  std::string conf = dir + "/nginx.conf";
  std::string temps;
  // All five temporary paths point to one directory under `dir`.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    temps += std::string("  ") + kind + "_temp_path " + tmp + ";\n";
  }
  // `daemon off` keeps nginx as the spawned process itself, so pid_ is the process to signal and
  // wait for. The high keepalive_requests keeps nginx from closing the benchmark's keep-alive
  // connections after a set number of requests.
  testing::writeFile(
      conf, "daemon off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\n" + "error_log " + dir +
                "/nginx-error.log;\n" + "events { worker_connections 1024; }\n" +
                "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n" +
                "  keepalive_requests 1000000;\n" + "  default_type application/octet-stream;\n" +
                temps + "  server {\n    listen 127.0.0.1:" + std::to_string(port_) +
                ";\n    root " + root + ";\n  }\n}\n");
  // `-p` sets the prefix and `-e` sets the error log before the configuration is read, so early
  // errors also land under `dir`.
  std::vector<std::string> args = {program, "-p", dir, "-e", dir + "/nginx-error.log", "-c", conf};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    return;
  }
  // The loop makes at most 200 tries 10 ms apart. A status of 0 means no answer, so any HTTP
  // status, even 404, ends the wait.
  for (int i = 0; i < 200 && testing::httpGet(port_, "/").status == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Nginx::~Nginx() {
  // pid_ is -1 after a failed spawn, so there is no process to stop.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  ::waitpid(pid_, &status, 0);
}

// This needs both a spawned process and an answer on the port right now.
bool Nginx::running() const { return pid_ > 0 && testing::httpGet(port_, "/").status != 0; }

std::string Nginx::errorLog() const { return testing::readFile(dir_ + "/nginx-error.log"); }

}  // namespace zerin::bench
