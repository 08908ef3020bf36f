// Time of GET /api/backups against the real host with 10, 100 and 1,000 backups of about 100 KiB
// each, so that the growth with the size of the catalogue shows. These backups are all made moments
// before they are listed, so every listing reads and decodes them in full: a listing keeps only
// files that last changed two seconds or more before it.
//
// Then 1,000 backups of about 1 MiB: the first listing beside reading and decoding every file
// directly (what a listing without a catalogue cache must do), and further listings with nothing
// changed (served from the catalogue cache), against 50 ms.
//
//   backup_list_bench [runs per count=5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "documents.h"
#include "goal.h"
#include "json/json.h"
#include "state/document.h"
#include "state/store.h"
#include "test_support.h"

namespace {

using zerin::state::Document;
using Clock = std::chrono::steady_clock;

// A valid document of about `bytes` bytes in its stored form.
Document document(size_t bytes) { return zerin::bench::syntheticStoredDocument(bytes); }

}  // namespace

int main(int argc, char** argv) {
  namespace t = zerin::testing;
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  t::ScratchDir scratch;
  const std::string base = scratch / "install";
  const std::string root = scratch / "data";
  t::installWebFiles(base);
  t::ServeOnlyHost host(base, root);
  auto beat = zerin::json::read(t::httpPost(host.port(), "/api/heartbeat", "").body);
  const std::string profile =
      root + "/profiles/" + std::string(beat->find("profileId")->stringValue());

  Document doc = document(100 << 10);
  if (t::httpPost(host.port(), "/api/state", zerin::json::write(doc, zerin::json::Style::kCompact))
          .status != 200) {
    return 1;
  }
  zerin::backup::Manager manager{profile + "/data.json", profile + "/backups"};
  size_t fileSize = t::readFile(profile + "/data.json").size();

  std::printf("%8s %10s %12s %12s %14s\n", "backups", "file bytes", "median ms", "max ms",
              "ms per backup");
  int have = 0;
  for (int count : {10, 100, 1000}) {
    for (; have < count; ++have) {
      if (!manager.create("bench", "")) return 1;
    }
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
      auto start = Clock::now();
      auto reply = t::httpGet(host.port(), "/api/backups");
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (reply.status != 200) return 1;
    }
    std::sort(ms.begin(), ms.end());
    double med = ms[ms.size() / 2];
    std::printf("%8d %10zu %12.2f %12.2f %14.3f\n", count, fileSize, med, ms.back(), med / count);
  }

  std::filesystem::remove_all(profile + "/backups");
  if (t::httpPost(host.port(), "/api/state",
                  zerin::json::write(document(1 << 20), zerin::json::Style::kCompact))
          .status != 200) {
    return 1;
  }
  for (int i = 0; i < 1000; ++i) {
    if (!manager.create("bench", "")) return 1;
  }
  auto listMs = [&] {
    auto start = Clock::now();
    auto reply = t::httpGet(host.port(), "/api/backups");
    if (reply.status != 200) std::exit(1);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  double firstMs = listMs();
  auto start = Clock::now();
  size_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(profile + "/backups")) {
    std::string text = t::readFile(entry.path().string());
    bytes += text.size();
    if (!zerin::state::decode(text)) return 1;
  }
  double readAllMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::vector<double> again;
  for (int r = 0; r < runs; ++r) again.push_back(listMs());
  std::sort(again.begin(), again.end());
  double againMs = again[again.size() / 2];
  std::printf(
      "1000 backups, %.1f MB: first listing %.1f ms, reading and decoding them all %.1f ms, "
      "listing again unchanged %.2f ms (median of %d)\n",
      bytes / 1e6, firstMs, readAllMs, againMs, runs);
  using zerin::bench::figure;
  zerin::bench::goalLine("first listing of 1000 x 1MiB backups (baseline read + decode all)",
                         figure(firstMs, "ms"), figure(readAllMs, "ms"), firstMs / readAllMs, false,
                         1.2);
  zerin::bench::goalLine("listing 1000 x 1MiB backups unchanged against 50 ms",
                         figure(againMs, "ms", 2), "50.0 ms", againMs / 50, false, 1.0);
  return 0;
}
