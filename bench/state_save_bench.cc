// Latency of a save of documents of about 100 KiB and 1 MiB (compact) and 30 MB (stored; the store
// takes at most 32 MiB): POST /api/state to the real host, Store::save in process, and the floor,
// the same file work done by a minimal program (copy the old file aside with a flush, write and
// flush a temporary file, rename it over the old one, flush the directory, read the new file back).
//
// The cost of moving the same body over HTTP alone (a POST of it to the heartbeat, which does not
// look at it) is printed too, so the handler's own share shows.
//
//   state_save_bench [runs for 100 KiB=30]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents.h"
#include "goal.h"
#include "state/document.h"
#include "state/store.h"
#include "test_support.h"

namespace {

using zerin::bench::median;

using zerin::state::Document;
using Clock = std::chrono::steady_clock;

void must(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::exit(1);
  }
}

void writeAllFd(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    must(w > 0, "write");
    p += w;
    n -= static_cast<size_t>(w);
  }
}

std::string readAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  must(fd >= 0, "open");
  struct stat st;
  ::fstat(fd, &st);
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t used = 0;
  while (used < out.size()) {
    ssize_t r = ::read(fd, out.data() + used, out.size() - used);
    must(r > 0, "read");
    used += static_cast<size_t>(r);
  }
  ::close(fd);
  return out;
}

// The file work of one save, done as plainly as possible.
void floorSave(const std::string& dir, const std::string& bytes, int run) {
  const std::string target = dir + "/data.json";
  const std::string copy = dir + "/copy-" + std::to_string(run) + ".json";
  const std::string tmp = dir + "/tmp-" + std::to_string(run) + ".tmp";
  std::string old = readAll(target);
  int c = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  must(c >= 0, "create copy");
  writeAllFd(c, old.data(), old.size());
  must(::fsync(c) == 0, "fsync copy");
  ::close(c);
  int t = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  must(t >= 0, "create tmp");
  writeAllFd(t, bytes.data(), bytes.size());
  must(::fsync(t) == 0, "fsync tmp");
  ::close(t);
  must(::rename(tmp.c_str(), target.c_str()) == 0, "rename");
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(d);
  ::close(d);
  must(readAll(target) == bytes, "read back");
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  namespace t = zerin::testing;
  int smallRuns = argc > 1 ? std::atoi(argv[1]) : 30;
  t::ScratchDir scratch;
  const std::string base = scratch / "install";
  const std::string root = scratch / "data";
  t::installWebFiles(base);
  t::ServeOnlyHost host(base, root);

  std::printf("%-8s %10s %5s %10s %10s %10s %10s %8s %8s %10s\n", "size", "bytes", "runs",
              "floor ms", "Save ms", "POST ms", "HTTP ms", "Save/fl", "POST/fl", "(P-H)/fl");
  struct Size {
    const char* name;
    size_t bytes;
    int runs;
    bool stored;  // `bytes` is the size of the stored form (the large one, bounded at 32 MiB)
  };
  int sizeIndex = 0;
  for (Size s :
       {Size{"100KiB", 100 << 10, smallRuns, false},
        Size{"1MiB", 1 << 20, smallRuns / 2 + 1, false}, Size{"30MB", 30'000'000, 5, true}}) {
    // Two alternating documents, so that every save replaces a different one.
    Document docs[2] = {zerin::bench::syntheticDocument(s.bytes, 0),
                        zerin::bench::syntheticDocument(s.bytes, 1)};
    if (s.stored) {
      docs[0] = zerin::bench::syntheticStoredDocument(s.bytes, 0);
      docs[1] = zerin::bench::syntheticStoredDocument(s.bytes, 1);
    }
    std::string posted[2], stored[2];
    for (int i = 0; i < 2; ++i) {
      posted[i] = zerin::json::write(docs[i], zerin::json::Style::kCompact);
      stored[i] = zerin::state::encode(docs[i]).value();
    }

    const std::string floorDir = scratch / ("floor-" + std::to_string(sizeIndex));
    ::mkdir(floorDir.c_str(), 0700);
    t::writeFile(floorDir + "/data.json", stored[1]);
    std::vector<double> floorMs, saveMs, postMs, httpMs;
    for (int r = 0; r < s.runs; ++r) {
      auto start = Clock::now();
      floorSave(floorDir, stored[r % 2], r);
      floorMs.push_back(msSince(start));
    }

    const std::string profile = scratch / ("store-" + std::to_string(sizeIndex));
    zerin::state::Store store = zerin::state::newStore(
        profile + "/data.json", base + "/assets/initial_state.json", profile + "/safety_backups");
    if (!store.save(docs[1])) return 1;
    for (int r = 0; r < s.runs; ++r) {
      auto start = Clock::now();
      if (!store.save(docs[r % 2])) return 1;
      saveMs.push_back(msSince(start));
    }

    if (t::httpPost(host.port(), "/api/state", posted[1]).status != 200) return 1;
    for (int r = 0; r < s.runs; ++r) {
      auto start = Clock::now();
      auto reply = t::httpPost(host.port(), "/api/state", posted[r % 2]);
      postMs.push_back(msSince(start));
      if (reply.status != 200) {
        std::fprintf(stderr, "POST failed: %d %s\n", reply.status, reply.body.c_str());
        return 1;
      }
    }
    for (int r = 0; r < s.runs; ++r) {
      auto start = Clock::now();
      auto reply = t::httpPost(host.port(), "/api/heartbeat", posted[r % 2]);
      httpMs.push_back(msSince(start));
      if (reply.status != 200) return 1;
    }
    double fl = median(floorMs), sv = median(saveMs), po = median(postMs), ht = median(httpMs);
    std::printf("%-8s %10zu %5d %10.2f %10.2f %10.2f %10.2f %8.2f %8.2f %10.2f\n", s.name,
                posted[0].size(), s.runs, fl, sv, po, ht, sv / fl, po / fl, (po - ht) / fl);
    if (sizeIndex > 0) {
      zerin::bench::goalLine(
          std::string("POST /api/state ") + s.name + " (baseline the bare file work)",
          zerin::bench::figure(po, "ms", 2), zerin::bench::figure(fl, "ms", 2), po / fl, false,
          sizeIndex == 1 ? 1.2 : 1.3);
    }
    ++sizeIndex;
  }
  return 0;
}
