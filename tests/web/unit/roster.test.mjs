// The roster rules: reading documents of this and earlier versions, counters and what remains,
// ode energy, totals, the cap and same-server rule, reordering, and the weekly reset.
import { test } from "node:test";
import assert from "node:assert/strict";
import { parseJson, stringifyJson } from "../../../web/js/json.js";
import {
  normalizeDocument, COUNTERS, remainingOf, odeEnergy, odeRuns,
  checkNewCharacters, moveCharacter, newCharacter, CAP_MESSAGE, MAX_CHARACTERS, BUS_RUNS,
} from "../../../web/js/rules/roster.js";
import { boardOfDocument, stepIn, totals, isFinished } from "../../../web/js/rules/board.js";
import { applyWeeklyReset } from "../../../web/js/rules/resets.js";

const doc = (text) => normalizeDocument(parseJson(text));

test("the initial document gains the page's members and keeps its own", () => {
  const d = doc('{"characters": [], "schemaVersion": 33}');
  assert.equal(d.schemaVersion.toString(), "33");
  assert.equal(d.busRuns.length, BUS_RUNS);
  assert.ok(d.devaPassCatalog.length > 0);
  assert.equal(Number(d.settings.weeklyReset.weekday), 3);
  assert.equal(Number(d.settings.ode.defaultCost), 80);
});

test("a document of an earlier page version is read without losing anything", () => {
  // Written by an earlier page: schema 31, counters partly as text, a character without weekly
  // counters, members this page does not know, and numbers JSON.parse would change.
  const text = `{"schemaVersion": 31, "growthHistory": {"a": [{"itemLevel": 2.50}]}, "theme": {"dark": true},
    "characters": [
      {"id": "a", "name": "하늘", "server": "시엘", "job": "검성", "main": true, "combatPower": 12345678901234567890,
       "base": "400", "charged": 0, "largeStock": 1, "smallStock": 2, "defaultCost": 80,
       "weekly": {"expeditionUsed": "3", "transcendenceUsed": 1, "sanctuary1Used": 0, "sanctuary2Used": 0, "sanctuary3Used": 0, "raidNote": "x"},
       "equipment": {"weapon": "검"}, "playncLink": {"verified": true}},
      {"id": "b", "name": "바다", "server": "네자칸"}
    ]}`;
  const d = doc(text);
  const [a, b] = d.characters;
  assert.equal(String(d.schemaVersion), "33");
  assert.equal(remainingOf(a, COUNTERS[0], d.settings), 4); // 7 - "3"
  assert.equal(odeEnergy(a, d.settings.ode), 400 + 200 + 2 * 40);
  assert.equal(b.weekly.expeditionUsed, 0);
  const out = stringifyJson(d);
  for (const kept of ['"theme":{"dark":true}', '"raidNote":"x"', '"equipment":{"weapon":"검"}', "12345678901234567890", '"itemLevel":2.50', '"playncLink":{"verified":true}']) {
    assert.ok(out.includes(kept), `${kept} in ${out}`);
  }
});

test("counters stay between zero and the weekly limit", () => {
  const expedition = boardOfDocument(normalizeDocument({ characters: [] })).byKey.get("expedition");
  const ch = newCharacter({ id: "x", name: "x", server: "s" });
  const cases = [[0, -1, 0], [0, 1, 1], [6, 1, 7], [7, 1, 7], [9, -1, 7]];
  for (const [used, delta, expected] of cases) {
    ch.weekly.expeditionUsed = used;
    assert.equal(stepIn(ch, expedition, delta), expected, `${used}${delta > 0 ? "+" : ""}${delta}`);
  }
});

test("ode runs and totals leave excluded characters out", () => {
  const d = normalizeDocument({ characters: [] });
  const mk = (id, base, extra = {}) => ({ ...newCharacter({ id, name: id, server: "s" }), base, ...extra });
  const chars = [mk("a", 250), mk("b", 80, { defaultCost: 40 }), mk("c", 1000, { excludeFromTotals: true })];
  chars[0].weekly.expeditionUsed = 2;
  assert.deepEqual(chars.map((c) => odeRuns(c, d.settings.ode)), [3, 2, 12]);
  const t = totals(chars, d.settings, boardOfDocument(d));
  assert.equal(t.characters, 2);
  assert.equal(t.runs, 5);
  assert.equal(t.ode, 330);
  assert.equal(t.remaining.expedition, 5 + 7);
  assert.equal(t.devaLeft, 2 * d.devaPassCatalog.length);
});

test("a character is finished when every limit is used and every pass entry checked", () => {
  const d = normalizeDocument({ characters: [] });
  const ch = newCharacter({ id: "x", name: "x", server: "s" });
  for (const c of COUNTERS) ch.weekly[c.field] = Number(d.settings.limits[c.key]);
  assert.equal(isFinished(ch, boardOfDocument(d)), false);
  for (const e of d.devaPassCatalog) ch.weekly.devaPass[e.id] = true;
  assert.equal(isFinished(ch, boardOfDocument(d)), true);
});

test("new characters are checked against the cap and the same-server rule", () => {
  const existing = [{ id: "1", name: "Kim", server: "시엘" }];
  const cases = [
    [[{ name: "Lee", server: "시엘" }], ""],
    [[{ name: "Kim", server: "네자칸" }], ""],
    [[{ name: " kim ", server: "시엘 " }], "시엘 서버에 kim 캐릭터가 이미 있습니다."],
    [[{ name: "A", server: "시엘" }, { name: "a", server: "시엘" }], "시엘 서버에 a 캐릭터가 이미 있습니다."],
    [[{ name: "  ", server: "시엘" }], "캐릭터 이름을 입력하세요."],
    [[{ name: "Park", server: "" }], "Park: 서버를 선택하세요."],
  ];
  for (const [entries, expected] of cases) assert.equal(checkNewCharacters(existing, entries), expected, JSON.stringify(entries));
  const full = Array.from({ length: MAX_CHARACTERS - 1 }, (_, i) => ({ id: `${i}`, name: `n${i}`, server: "s" }));
  assert.equal(checkNewCharacters(full, [{ name: "last", server: "s" }]), "");
  assert.ok(checkNewCharacters(full, [{ name: "x", server: "s" }, { name: "y", server: "s" }]).startsWith(CAP_MESSAGE));
});

test("a dragged character lands where it is dropped", () => {
  const list = ["a", "b", "c", "d"].map((id) => ({ id }));
  const cases = [["a", "c", "bcad"], ["d", "b", "adbc"], ["b", "b", "abcd"], ["x", "a", "abcd"]];
  for (const [id, target, expected] of cases) {
    assert.equal(moveCharacter(list, id, target).map((c) => c.id).join(""), expected, `${id} onto ${target}`);
  }
});

test("the weekly reset clears every character once per reset moment", () => {
  const d = normalizeDocument({ characters: [] });
  const a = newCharacter({ id: "a", name: "a", server: "s" });
  a.weekly.expeditionUsed = 5;
  a.weekly.devaPass = { "deva-weekly-mission": true };
  a.weekly.note = "kept";
  const b = { ...newCharacter({ id: "b", name: "b", server: "s" }), base: 300 };
  b.weekly.corridorMiddleUsed = 1;
  d.characters = [a, b];
  d.weeklyResetAt = "2026-12-08T20:00:00.000Z";
  const now = Date.parse("2026-12-16T03:00:00Z");
  assert.equal(applyWeeklyReset(d, now), "cleared");
  assert.equal(d.weeklyResetAt, "2026-12-15T20:00:00.000Z");
  assert.deepEqual([d.characters[0].weekly.expeditionUsed, d.characters[1].weekly.corridorMiddleUsed], [0, 0]);
  assert.deepEqual(d.characters[0].weekly.devaPass, {});
  assert.equal(d.characters[0].weekly.note, "kept");
  assert.equal(d.characters[1].base, 300);
  d.characters[0].weekly.expeditionUsed = 1;
  assert.equal(applyWeeklyReset(d, now + 3600000), false);
  assert.equal(d.characters[0].weekly.expeditionUsed, 1);
});
