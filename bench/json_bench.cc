// Prints read and write throughput of the JSON facility on a state-like document of about 32 MiB,
// and the memory its tree takes.
//
//   json_bench [MiB]

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/json.h"

namespace {

using zerin::json::Style;
using zerin::json::Value;

// One character entry as the web page keeps it: names, counters, weekly logs with notes.
Value character(int i, int logs) {
  // Each character's size grows linearly with `logs`, since every other field is fixed, so the
  // sizing in main can scale from one probe.
  Value c = Value::object();
  c.set("id", Value::string("char-" + std::to_string(i) + "-1734249600000"));
  c.set("name", Value::string("캐릭터" + std::to_string(i)));
  c.set("server", Value::string(i % 2 ? "시엘" : "트리니엘"));
  c.set("job", Value::string("검성"));
  c.set("level", Value::integer(45 + i % 6));
  c.set("itemLevel", Value::number("2310.5"));
  c.set("combatPower", Value::number("123.4"));
  c.set("favorite", Value::boolean(i % 3 == 0));
  Value weekly = Value::array();
  // The entries vary with `k`: every fourth entry has the Korean kind, every fifth has the long
  // note and the rest an empty one, and dates cycle through 19 days, so the text is not one
  // repeated record.
  for (int k = 0; k < logs; ++k) {
    Value e = Value::object();
    e.set("date", Value::string("2025-03-" + std::to_string(10 + k % 19) + "T09:30:05+09:00"));
    e.set("kind", Value::string(k % 4 ? "dungeon" : "원정"));
    e.set("count", Value::integer(k % 7));
    e.set("reward", Value::number(std::to_string(k * 1000 + i) + ".25"));
    e.set("done", Value::boolean(k % 2 == 0));
    e.set("note",
          Value::string(k % 5 ? "" : "주간 보상 수령 완료 <확인> & check the long note text"));
    Value tags = Value::array();
    tags.push(Value::string("t" + std::to_string(k % 11)));
    tags.push(Value::integer(k));
    e.set("tags", std::move(tags));
    weekly.push(std::move(e));
  }
  c.set("weekly", std::move(weekly));
  return c;
}

// The `auto` parameter makes this a template, so it takes any steady_clock time_point.
double seconds(auto start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bytes glibc's allocator has handed out: uordblks counts ordinary chunks and hblkhd counts
// mmap'd blocks, so large allocations are counted too.
size_t heapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  double targetMiB = argc > 1 ? std::atof(argv[1]) : 32;
  // Size the weekly logs so that 64 characters make the target size.
  Value probe = character(0, 100);
  size_t per100 = zerin::json::write(probe, Style::kCompact).size();
  // The division is done in double because targetMiB is a double. For example, for 32 MiB and a
  // per100 of 20000, the sum is 33554432 / 64 = 524288 bytes per character, / 20000 = 26.2, × 100
  // ≈ 2621 logs.
  int logs = static_cast<int>(targetMiB * 1024 * 1024 / 64 / per100 * 100);

  Value doc = Value::object();
  doc.set("schemaVersion", Value::integer(33));
  Value chars = Value::array();
  for (int i = 0; i < 64; ++i) chars.push(character(i, logs));
  doc.set("characters", std::move(chars));
  std::string compact = zerin::json::write(doc, Style::kCompact);
  std::string indentedText = zerin::json::write(doc, Style::kIndented);
  // The built tree is dropped before the rounds, so it does not raise peak RSS; the rounds work
  // only from the two texts.
  doc = Value();
  const double mb = compact.size() / 1e6;
  std::printf("document: %.1f MB compact, %.1f MB indented, %d logs per character\n", mb,
              indentedText.size() / 1e6, logs);

  const int rounds = 3;
  // Each figure keeps the fastest of the rounds; 1e9 s is above any real time.
  double bestRead = 1e9, bestReadIndented = 1e9, bestWrite = 1e9, bestCompact = 1e9;
  size_t treeBytes = 0;
  for (int r = 0; r < rounds; ++r) {
    // The previous round's `v` and `w` were destroyed at the end of that iteration, so the
    // difference taken after the read is the new tree alone. The last round's value is the one
    // printed.
    size_t before = heapInUse();
    auto t0 = std::chrono::steady_clock::now();
    auto v = zerin::json::read(compact);
    bestRead = std::min(bestRead, seconds(t0));
    if (!v) {
      std::fprintf(stderr, "read failed: %s\n", v.error().reason.text().c_str());
      return 1;
    }
    treeBytes = heapInUse() - before;

    t0 = std::chrono::steady_clock::now();
    std::string out;
    zerin::json::write(*v, Style::kIndented, out);
    bestWrite = std::min(bestWrite, seconds(t0));
    // The indented output must equal the text written from the original tree, so each round also
    // checks a read and write round trip; a difference exits with 1.
    if (out != indentedText) {
      std::fprintf(stderr, "indented output differs\n");
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    out.clear();
    zerin::json::write(*v, Style::kCompact, out);
    bestCompact = std::min(bestCompact, seconds(t0));

    t0 = std::chrono::steady_clock::now();
    // `w` is read only for its time and is not checked.
    auto w = zerin::json::read(indentedText);
    bestReadIndented = std::min(bestReadIndented, seconds(t0));
  }
  struct rusage ru;
  // On Linux ru_maxrss is in kilobytes, so dividing it by 1024 gives MiB.
  getrusage(RUSAGE_SELF, &ru);
  std::printf("read compact:   %7.1f MB/s\n", mb / bestRead);
  std::printf("read indented:  %7.1f MB/s (of indented bytes)\n",
              indentedText.size() / 1e6 / bestReadIndented);
  std::printf("write indented: %7.1f MB/s (of indented bytes)\n",
              indentedText.size() / 1e6 / bestWrite);
  std::printf("write compact:  %7.1f MB/s\n", mb / bestCompact);
  std::printf("tree: %.1f MB in use (%.2fx the compact text); peak RSS %.1f MB\n", treeBytes / 1e6,
              treeBytes / 1e6 / mb, ru.ru_maxrss / 1024.0);
  return 0;
}
