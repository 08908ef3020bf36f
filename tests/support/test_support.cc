#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

// The current process's environment, copied by buildEnv.
extern char** environ;

namespace zerin::testing {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

std::string programPath(const std::string& name) {
  return std::string(ZERIN_BINARY_DIR) + "/bin/" + name;
}

std::string sourceDir() { return ZERIN_SOURCE_DIR; }

void installWebFiles(const std::string& dir) {
  fs::create_directories(dir);
  fs::copy(sourceDir() + "/web", dir + "/web", fs::copy_options::recursive);
  fs::copy(sourceDir() + "/assets", dir + "/assets", fs::copy_options::recursive);
}

namespace {

// Copies the current environment minus every name in `extra`, then appends the overrides that have
// a value. With {"DISPLAY": ":3", "WAYLAND_DISPLAY": null}, both old entries go and only
// DISPLAY=:3 is added.
std::vector<std::string> buildEnv(const std::map<std::string, std::optional<std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!extra.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The pointers point into `v`, so `v` must not change or go away until exec has used them.
std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t spawnProgram(const std::string& program, std::vector<std::string> args,
                   const std::map<std::string, std::optional<std::string>>& extraEnv,
                   const std::string& outPath, const std::string& errPath) {
  // `args` is taken by value, so putting the program in front as argv[0] leaves the caller's list
  // alone.
  args.insert(args.begin(), program);
  std::vector<std::string> env = buildEnv(extraEnv);
  // Built before the fork, so the child only redirects and execs.
  auto argv = cStrings(args);
  auto envp = cStrings(env);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    int in = ::open("/dev/null", O_RDONLY);
    // Output files are truncated on each start and readable by the owner only.
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& env,
                         std::chrono::seconds timeout) {
  ScratchDir scratch;
  std::string outPath = scratch / "out", errPath = scratch / "err";
  pid_t pid = spawnProgram(program, args, env, outPath, errPath);
  ProcessResult result;
  auto until = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // On timeout the whole group is killed and reaped. exitCode is then left as ProcessResult sets
    // it, since a signalled child has no exit status.
    if (std::chrono::steady_clock::now() > until) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

ServeOnlyHost::ServeOnlyHost(const std::string& baseDir, const std::string& dataRoot,
                             const std::map<std::string, std::optional<std::string>>& env,
                             const std::vector<std::string>& extraArgs) {
  // Output files sit next to the data root, named after it.
  std::string outPath = dataRoot + ".out";
  errPath_ = dataRoot + ".err";
  std::vector<std::string> args = {"-serve-only", "-base-dir", baseDir, "-data-root", dataRoot};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = spawnProgram(programPath("zerin"), args, env, outPath, errPath_);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::string out = readFile(outPath);
    if (out.find('\n') != std::string::npos) {
      url_ = out.substr(0, out.find('\n'));
      size_t colon = url_.rfind(':');
      port_ = static_cast<unsigned short>(std::stoi(url_.substr(colon + 1)));
      return;
    }
    int status;
    // If the process ends before printing the URL, the constructor fails at once with its standard
    // error.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("zerin ended at start: " + readFile(errPath_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("zerin printed no URL");
}

ServeOnlyHost::~ServeOnlyHost() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

std::string ServeOnlyHost::stderrText() const { return readFile(errPath_); }

Reply httpRequest(unsigned short port, const RequestSpec& spec) {
  Reply reply;
  try {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    // One deadline of 120 s covers connecting, writing and reading.
    stream.expires_after(std::chrono::seconds(120));
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req(http::string_to_verb(spec.method), spec.target, 11);
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : spec.headers) req.set(name, value);
    // A POST always carries a body, so an empty one still gets Content-Length: 0.
    if (!spec.body.empty() || spec.method == "POST") {
      req.body() = spec.body;
      req.prepare_payload();
    }
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default body limit to 4 GiB so large downloads are read whole.
    parser.body_limit(1ull << 32);
    // A HEAD response announces a length but has no body, so the parser must not wait for one.
    if (spec.method == "HEAD") parser.skip(true);
    http::read(stream, buffer, parser);
    auto& res = parser.get();
    reply.status = res.result_int();
    for (const auto& f : res) {
      std::string name(f.name_string());
      // Header names are lowercased so lookups ignore case. A repeated header keeps only its last
      // value.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers[name] = std::string(f.value());
    }
    reply.body = res.body();
  } catch (const std::exception& e) {
    reply.status = 0;
    reply.error = e.what();
  }
  return reply;
}

int sendAndHold(unsigned short port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A short write counts as failure. The failure is recorded without stopping the test and any
  // open socket is closed.
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "send to port " << port << ": " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // The caller owns the open socket and must close it.
  return fd;
}

json::Value parseJSON(const std::string& text) {
  auto v = json::read(text);
  // A bad body records a non-fatal failure, showing at most its first 200 characters, and yields
  // an empty Value.
  EXPECT_TRUE(v) << text.substr(0, 200);
  return v ? *v : json::Value();
}

std::string errorText(const Reply& r) {
  json::Value v = parseJSON(r.body);
  const json::Value* e = v.find("error");
  // An empty string when the body has no "error" member.
  return e != nullptr ? std::string(e->stringValue()) : "";
}

}  // namespace zerin::testing
