// GET /api/state of documents of about 1 MiB and 30 MB from the real host, beside its floor: nginx
// sending the same bytes with the same client, plus one decode() of the stored file and one compact
// encode(), each measured in this run. Then the host's resident memory: idle after start, what
// stays after the 1 MiB requests, and the peak and what stays after serving and after saving the 30
// MB document.
//
//   state_get_bench [runs for 1 MiB=15]
//
// With ZERIN_BENCH_MEMORY_DETAIL=1 in the environment it also lists the host's mappings that hold
// what stays resident after the GET and after the save.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "documents.h"
#include "goal.h"
#include "nginx.h"
#include "state/document.h"
#include "test_support.h"

namespace {

namespace t = zerin::testing;
using zerin::bench::figure;
using zerin::bench::goalLine;
using zerin::state::Document;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median time of `runs` calls of `fn`, in milliseconds.
template <typename Fn>
double medianMs(int runs, Fn fn) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    fn();
    ms.push_back(msSince(start));
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// A "VmRSS"-like line of /proc/<pid>/status, in MB.
double statusMB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1) / 1024.0;
  }
  return 0;
}

// With ZERIN_BENCH_MEMORY_DETAIL set, where the host's resident pages are: each mapping of
// /proc/<pid>/smaps holding at least 256 kB resident ([heap], a thread's stack, an anonymous
// mapping such as a malloc arena or a large block, a file), and how much of it is large pages.
void printMappings(pid_t pid, const char* when) {
  if (std::getenv("ZERIN_BENCH_MEMORY_DETAIL") == nullptr) return;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::printf("resident mappings %s (kB):\n", when);
  std::string line, mapping;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(' ') < line.find(':')) {
      mapping = line;
    } else if (line.rfind("Rss:", 0) == 0 || line.rfind("AnonHugePages:", 0) == 0) {
      long kb = std::atol(line.c_str() + line.find(':') + 1);
      if (kb >= 256) std::printf("  %-5.5s %8ld  %s\n", line.c_str(), kb, mapping.c_str());
    }
  }
}

// Starts a new peak for VmHWM.
void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "state_get_bench: %s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int smallRuns = argc > 1 ? std::atoi(argv[1]) : 15;
  t::ScratchDir scratch;
  const std::string base = scratch / "install";
  const std::string root = scratch / "data";
  const std::string served = scratch / "served";
  t::installWebFiles(base);
  t::writeFile(served + "/index.html", "bench\n");
  t::ServeOnlyHost host(base, root);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double idleMB = statusMB(host.pid(), "VmRSS");

  std::string nginxProgram = zerin::bench::findProgram("nginx");
  std::optional<zerin::bench::Nginx> nginx;
  if (!nginxProgram.empty()) nginx.emplace(nginxProgram, scratch.path(), served);
  if (!nginx || !nginx->running()) {
    std::printf("nginx is not installed or did not start (Debian package nginx): no floor\n");
    nginx.reset();
  }
  auto beat = zerin::json::read(t::httpPost(host.port(), "/api/heartbeat", "").body);
  must(beat.has_value(), "heartbeat");
  const std::string dataFile =
      root + "/profiles/" + std::string(beat->find("profileId")->stringValue()) + "/data.json";

  std::printf("%-6s %10s %5s %10s %10s %10s %10s %10s %8s\n", "size", "bytes", "runs", "zerin ms",
              "nginx ms", "Decode ms", "Encode ms", "floor ms", "ratio");
  struct Size {
    const char* name;
    size_t bytes;
    int runs;
  };
  // The host hands free memory back two seconds after the last document of 256 KiB or more, which
  // a busy machine can delay by a second or more.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5000)); };
  std::string big;
  double smallAfter = 0;
  for (Size s : {Size{"1MiB", 1 << 20, smallRuns}, Size{"30MB", 30'000'000, 5}}) {
    // The large one is sized by its stored form, which the store bounds at 32 MiB.
    const std::string posted =
        zerin::json::write(s.bytes > (1 << 20) ? zerin::bench::syntheticStoredDocument(s.bytes)
                                               : zerin::bench::syntheticDocument(s.bytes),
                           zerin::json::Style::kCompact);
    must(t::httpPost(host.port(), "/api/state", posted).status == 200, "POST /api/state");
    const std::string stored = t::readFile(dataFile);
    const std::string answer = t::httpGet(host.port(), "/api/state").body;
    t::writeFile(served + "/state-" + s.name + ".json", answer);

    double zerinMs = medianMs(s.runs, [&] {
      must(t::httpGet(host.port(), "/api/state").body.size() == answer.size(), "GET /api/state");
    });
    double nginxMs =
        nginx
            ? medianMs(
                  s.runs,
                  [&] {
                    must(
                        t::httpGet(nginx->port(), "/state-" + std::string(s.name) + ".json").body ==
                            answer,
                        "GET from nginx");
                  })
            : 0;
    std::optional<Document> doc;
    double decodeMs = medianMs(s.runs, [&] {
      auto d = zerin::state::decode(stored);
      must(d.has_value(), "Decode");
      doc = std::move(*d);
    });
    double encodeMs = medianMs(s.runs, [&] {
      std::string out;
      zerin::json::write(*doc, zerin::json::Style::kCompact, out, zerin::state::kTextBufferAdvice);
      must(out.size() + 1 == answer.size(), "Encode");
    });
    double floorMs = nginxMs + decodeMs + encodeMs;
    std::printf("%-6s %10zu %5d %10.2f %10.2f %10.2f %10.2f %10.2f %8.2f\n", s.name, answer.size(),
                s.runs, zerinMs, nginxMs, decodeMs, encodeMs, floorMs,
                nginx ? zerinMs / floorMs : 0.0);
    if (nginx) {
      goalLine(std::string("GET /api/state ") + s.name + " (baseline nginx + Decode + Encode)",
               figure(zerinMs, "ms", 2), figure(floorMs, "ms", 2), zerinMs / floorMs, false, 1.5);
    }
    if (s.bytes > (1 << 20)) {
      goalLine("GET /api/state 30MB against 250 ms", figure(zerinMs, "ms", 1), "250.0 ms",
               zerinMs / 250, false, 1.0);
      big = posted;
    } else {
      settle();
      smallAfter = statusMB(host.pid(), "VmRSS");
    }
  }

  // Memory of the host: idle, after the 1 MiB requests above, then the peak of one GET and of one
  // save of the 30 MB document and what stays resident once the host has been quiet for a while.
  // Each peak starts from a quiet host, so that memory the timed requests above left for the
  // release does not count as the next request's.
  settle();
  resetPeak(host.pid());
  must(t::httpGet(host.port(), "/api/state").status == 200, "GET /api/state");
  double getPeak = statusMB(host.pid(), "VmHWM");
  settle();
  double getAfter = statusMB(host.pid(), "VmRSS");
  printMappings(host.pid(), "after GET");
  resetPeak(host.pid());
  must(t::httpPost(host.port(), "/api/state", big).status == 200, "POST /api/state");
  double postPeak = statusMB(host.pid(), "VmHWM");
  settle();
  double postAfter = statusMB(host.pid(), "VmRSS");
  printMappings(host.pid(), "after save");
  std::printf(
      "host resident MB: idle %.1f; after the 1MiB requests %.1f; GET 30MB peak %.1f, after %.1f; "
      "save 30MB peak %.1f, after %.1f\n",
      idleMB, smallAfter, getPeak, getAfter, postPeak, postAfter);
  goalLine("host idle resident memory against 8 MB", figure(idleMB, "MB"), "8.0 MB", idleMB / 8,
           false, 1.0);
  goalLine("host peak resident memory, GET 30MB, against 150 MB", figure(getPeak, "MB"), "150.0 MB",
           getPeak / 150, false, 1.0);
  goalLine("host peak resident memory, save 30MB, against 150 MB", figure(postPeak, "MB"),
           "150.0 MB", postPeak / 150, false, 1.0);
  goalLine("host resident after GET 30MB (baseline idle)", figure(getAfter, "MB"),
           figure(idleMB, "MB"), getAfter / idleMB, false, 1.5);
  goalLine("host resident after save 30MB (baseline idle)", figure(postAfter, "MB"),
           figure(idleMB, "MB"), postAfter / idleMB, false, 1.5);
  return 0;
}
