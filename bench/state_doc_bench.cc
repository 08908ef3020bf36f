// Prints the throughput of the state document's decode() and encode() for documents of about 100
// KiB, 1 MiB and 30 MiB, beside the JSON library's own DOM parse of the same bytes (which turns
// every number into a double or an integer and so loses the number text decode() keeps), and the
// heap a decoded 30 MiB document takes beside its text.
//
//   state_doc_bench [seconds per figure]

#include <malloc.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "goal.h"
#include "state/document.h"

namespace {

using zerin::state::Document;

// One character entry as the web page keeps it: names, counters, weekly logs with notes.
Document character(int i, int logs) {
  Document c = Document::object();
  c.set("id", Document::string("char-" + std::to_string(i) + "-1734249600000"));
  c.set("name", Document::string("캐릭터" + std::to_string(i)));
  c.set("server", Document::string(i % 2 ? "시엘" : "트리니엘"));
  c.set("job", Document::string("검성"));
  c.set("level", Document::integer(45 + i % 6));
  c.set("itemLevel", Document::number("2310.50"));
  c.set("combatPower", Document::number("1234567"));
  c.set("favorite", Document::boolean(i % 3 == 0));
  Document weekly = Document::array();
  for (int k = 0; k < logs; ++k) {
    Document e = Document::object();
    e.set("date", Document::string("2025-03-" + std::to_string(10 + k % 19) + "T09:30:05+09:00"));
    e.set("kind", Document::string(k % 4 ? "dungeon" : "원정"));
    e.set("count", Document::integer(k % 7));
    e.set("reward", Document::number(std::to_string(k * 1000 + i) + ".25"));
    e.set("done", Document::boolean(k % 2 == 0));
    e.set("note", Document::string(k % 5 ? "" : "주간 보상 수령 완료 <확인> & long note text"));
    weekly.push(std::move(e));
  }
  c.set("weekly", std::move(weekly));
  return c;
}

Document document(size_t targetBytes) {
  // Grow the weekly logs until 64 characters make the target size.
  auto build = [](int logs) {
    Document doc = Document::object();
    doc.set("schemaVersion", Document::integer(33));
    Document chars = Document::array();
    for (int i = 0; i < 64; ++i) chars.push(character(i, logs));
    doc.set("characters", std::move(chars));
    return doc;
  };
  size_t per = zerin::state::encode(build(10))->size();
  int logs = static_cast<int>(10.0 * targetBytes / per);
  return build(logs < 0 ? 0 : logs);
}

// Runs `fn` repeatedly for about `budget` seconds (at least three times) and returns MB/s over
// `bytes` of the fastest run: the figure least disturbed by other work on a shared machine.
template <typename Fn>
double rate(size_t bytes, double budget, Fn fn) {
  using Clock = std::chrono::steady_clock;
  int runs = 0;
  double best = 1e9, elapsed = 0;
  while (runs < 3 || elapsed < budget) {
    auto start = Clock::now();
    fn();
    double one = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::min(best, one);
    elapsed += one;
    ++runs;
  }
  return bytes / best / 1e6;
}

size_t heapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  double budget = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::printf("%-8s %10s %14s %14s %14s %9s %9s\n", "size", "bytes", "Decode MB/s",
              "DOM parse MB/s", "Encode MB/s", "Dec/DOM", "Enc/Dec");
  struct Size {
    const char* name;
    size_t bytes;
  };
  for (Size s : {Size{"100KiB", 100 << 10}, Size{"1MiB", 1 << 20}, Size{"30MiB", 30 << 20}}) {
    Document doc = document(s.bytes);
    const std::string text = *zerin::state::encode(doc);
    volatile size_t sink = 0;
    double dec = rate(text.size(), budget, [&] {
      auto d = zerin::state::decode(text);
      if (!d) std::abort();
      sink = sink + d->size();
    });
    double dom = rate(text.size(), budget, [&] {
      boost::json::value v = boost::json::parse(text);
      sink = sink + v.as_object().size();
    });
    double enc = rate(text.size(), budget, [&] {
      auto b = zerin::state::encode(doc);
      if (!b) std::abort();
      sink = sink + b->size();
    });
    std::printf("%-8s %10zu %14.1f %14.1f %14.1f %9.2f %9.2f\n", s.name, text.size(), dec, dom, enc,
                dec / dom, enc / dec);
    if (s.bytes < (30 << 20)) continue;
    using zerin::bench::figure;
    zerin::bench::goalLine("Decode 30MiB (baseline Boost.JSON DOM parse)", figure(dec, "MB/s"),
                           figure(dom, "MB/s"), dec / dom, true, 1.2);
    zerin::bench::goalLine("Encode 30MiB (baseline Decode)", figure(enc, "MB/s"),
                           figure(dec, "MB/s"), enc / dec, true, 2.0);
    size_t before = heapInUse();
    auto held = zerin::state::decode(text);
    double tree = static_cast<double>(heapInUse() - before);
    // Against the compact text, the smaller of its two forms.
    double compact =
        static_cast<double>(zerin::json::write(doc, zerin::json::Style::kCompact).size());
    std::printf("a decoded 30MiB document holds %.1f MB of heap for %.1f MB of compact text\n",
                tree / 1e6, compact / 1e6);
    zerin::bench::goalLine("document in memory 30MiB (baseline its compact text)",
                           figure(tree / 1e6, "MB"), figure(compact / 1e6, "MB"), tree / compact,
                           false, 3.0);
  }
  return 0;
}
