#pragma once
// The documents the crash test's child saves: number `seq` is fully determined by `seq`, so the
// parent can rebuild any of them and compare the bytes on disk with it.

#include <cstdint>
#include <string>

#include "state/document.h"

namespace zerin::state::crashtest {

inline Document crashDoc(int64_t seq) {
  Document d = Document::object();
  d.set("schemaVersion", Document::integer(33));
  d.set("seq", Document::integer(seq));
  Document chars = Document::array();
  for (int i = 0; i < 1 + seq % 5; ++i) {
    Document c = Document::object();
    c.set("id", Document::string("c" + std::to_string(seq) + "-" + std::to_string(i)));
    c.set("name", Document::string("이름" + std::to_string(i)));
    c.set("server", Document::string("시엘"));
    c.set("combatPower", Document::number("1234.50"));
    chars.push(std::move(c));
  }
  d.set("characters", std::move(chars));
  // Sizes vary so that a torn write would show as a length difference too.
  d.set("note", Document::string(std::string(static_cast<size_t>(seq % 7) * 700, 'x')));
  return d;
}

}  // namespace zerin::state::crashtest
