// The synthetic state document the save and load benchmarks measure: 64 characters, each with a
// list of weekly entries (text with Korean and escaped characters, integers and decimals), grown
// until its compact text is about the size asked for. `variant` changes every entry's count, so
// that two documents of one size differ throughout. syntheticStoredDocument sizes it by its stored
// form instead.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "json/json.h"
#include "state/document.h"

namespace zerin::bench {

inline state::Document syntheticDocument(size_t targetBytes, int variant = 0) {
  using state::Document;
  auto build = [variant](int logs) {
    Document doc = Document::object();
    doc.set("schemaVersion", Document::integer(33));
    Document chars = Document::array();
    for (int i = 0; i < 64; ++i) {
      Document c = Document::object();
      c.set("id", Document::string("char-" + std::to_string(i)));
      c.set("name", Document::string("캐릭터" + std::to_string(i)));
      c.set("server", Document::string("시엘"));
      c.set("itemLevel", Document::number("2310.50"));
      Document weekly = Document::array();
      for (int k = 0; k < logs; ++k) {
        Document e = Document::object();
        e.set("date", Document::string("2025-03-14T09:30:05+09:00"));
        e.set("kind", Document::string(k % 4 ? "dungeon" : "원정"));
        e.set("count", Document::integer(k % 7 + variant));
        e.set("reward", Document::number(std::to_string(k * 1000 + i) + ".25"));
        e.set("note", Document::string(k % 5 ? "" : "주간 보상 수령 완료 <확인>"));
        weekly.push(std::move(e));
      }
      c.set("weekly", std::move(weekly));
      chars.push(std::move(c));
    }
    doc.set("characters", std::move(chars));
    return doc;
  };
  size_t per = json::write(build(10), json::Style::kCompact).size();
  return build(static_cast<int>(10.0 * targetBytes / per));
}

// The synthetic document whose stored form (indented, state::encode) is about `storedBytes`: the
// store refuses a document longer than 32 MiB when stored, so the large cases are sized by that
// form. Its compact text is a little over half as long.
inline state::Document syntheticStoredDocument(size_t storedBytes, int variant = 0) {
  state::Document probe = syntheticDocument(size_t{1} << 20, variant);
  double stored = static_cast<double>(state::encode(probe).value().size());
  double compact = static_cast<double>(json::write(probe, json::Style::kCompact).size());
  return syntheticDocument(static_cast<size_t>(storedBytes * compact / stored), variant);
}

}  // namespace zerin::bench
