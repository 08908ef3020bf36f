// GET /api/state of documents of about 1 MiB, 5 MB and 30 MB from the real host, beside its floors
// measured in this run with the same client: nginx sending the same bytes, plus one decode() of the
// stored file and one compact encode(). Two ways of asking: right after the file changed (its times
// set anew, so the host reads and decodes it), and again and again while it
// stays unchanged (the host sends the answer it kept; the 30 MB one is too long to keep and is
// made again each time). Then the host's resident memory: idle after start, what stays after the
// 1 MiB requests, and the peak and what stays after serving and after saving the 30 MB document.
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
#include <filesystem>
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

// Times of calls in milliseconds.
struct Times {
  std::vector<double> ms;
  void add(Clock::time_point start) { ms.push_back(msSince(start)); }
  double median() const { return zerin::bench::median(ms); }
  // "median (lowest-highest)".
  std::string spread() const {
    const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.2f (%.2f-%.2f)", median(), *low, *high);
    return buf;
  }
};

// The median time of `runs` calls of `fn`, in milliseconds.
template <typename Fn>
double medianMs(int runs, Fn fn) {
  Times t;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    fn();
    t.add(start);
  }
  return t.median();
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

  std::printf("%-6s %10s %5s %10s %10s %10s %10s %10s %8s\n", "size", "bytes", "runs", "changed ms",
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
  std::vector<std::string> keptLines;
  auto measure = [&](Size s) {
    // The large one is sized by its stored form, which the store bounds at 32 MiB.
    const std::string posted =
        zerin::json::write(s.bytes > 5'000'000 ? zerin::bench::syntheticStoredDocument(s.bytes)
                                               : zerin::bench::syntheticDocument(s.bytes),
                           zerin::json::Style::kCompact);
    must(t::httpPost(host.port(), "/api/state", posted).status == 200, "POST /api/state");
    const std::string stored = t::readFile(dataFile);
    const std::string answer = t::httpGet(host.port(), "/api/state").body;
    const std::string nginxPath = "/state-" + std::string(s.name) + ".json";
    t::writeFile(served + nginxPath, answer);
    auto getZerin = [&] {
      must(t::httpGet(host.port(), "/api/state").body == answer, "GET /api/state");
    };
    auto getNginx = [&] { must(t::httpGet(nginx->port(), nginxPath).body == answer, "GET nginx"); };

    // Right after a change: the file's times set anew (its bytes stay), so that the host must read
    // and decode it to answer.
    Times changed;
    for (int r = 0; r < s.runs; ++r) {
      std::filesystem::last_write_time(dataFile, std::filesystem::file_time_type::clock::now());
      auto start = Clock::now();
      getZerin();
      changed.add(start);
    }
    // Unchanged: once the file has settled, the first GET proves the answer kept by the last one;
    // the timed GETs that follow take turns with nginx's.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    getZerin();
    Times kept, fromNginx;
    const int keptRuns = 3 * s.runs;
    for (int r = 0; r < keptRuns && nginx; ++r) {
      for (int side = 0; side < 2; ++side) {
        auto start = Clock::now();
        (side == r % 2) ? getZerin() : getNginx();
        ((side == r % 2) ? kept : fromNginx).add(start);
      }
    }
    const double nginxMs = nginx ? fromNginx.median() : 0;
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
    doc.reset();
    const double changedMs = changed.median();
    double floorMs = nginxMs + decodeMs + encodeMs;
    std::printf("%-6s %10zu %5d %10.2f %10.2f %10.2f %10.2f %10.2f %8.2f\n", s.name, answer.size(),
                s.runs, changedMs, nginxMs, decodeMs, encodeMs, floorMs,
                nginx ? changedMs / floorMs : 0.0);
    if (nginx) {
      goalLine(std::string("GET /api/state ") + s.name +
                   " after a change (baseline nginx + Decode + Encode)",
               figure(changedMs, "ms", 2), figure(floorMs, "ms", 2), changedMs / floorMs, false,
               1.5);
      char line[256];
      std::snprintf(line, sizeof line, "%-6s %5d  zerin kept %s ms  nginx %s ms", s.name, keptRuns,
                    kept.spread().c_str(), fromNginx.spread().c_str());
      keptLines.push_back(line);
    }
    if (s.bytes > 5'000'000) {
      goalLine("GET /api/state 30MB against 250 ms", figure(changedMs, "ms", 1), "250.0 ms",
               changedMs / 250, false, 1.0);
      big = posted;
    } else if (nginx) {
      goalLine(std::string("GET /api/state ") + s.name + " unchanged (baseline nginx)",
               figure(kept.median(), "ms", 2), figure(nginxMs, "ms", 2), kept.median() / nginxMs,
               false, 1.2);
    }
    if (s.bytes == (1 << 20)) {
      settle();
      smallAfter = statusMB(host.pid(), "VmRSS");
      printMappings(host.pid(), "after the 1MiB requests");
    }
  };
  measure({"1MiB", 1 << 20, smallRuns});
  measure({"30MB", 30'000'000, 5});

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

  // The 5 MB document (a year of history on 64 characters) last, so that the memory figures above
  // stay those of the 1 MiB and 30 MB documents alone, as in earlier runs.
  measure({"5MB", 5'000'000, (smallRuns + 1) / 2});
  std::printf(
      "repeated GETs of the unchanged file, taking turns (median, lowest-highest; the 30MB "
      "answer is too long to keep):\n");
  for (const std::string& line : keptLines) std::printf("  %s\n", line.c_str());
  return 0;
}
