// Growth snapshots: the user's own one a day, official ones on every refresh, the last 365 kept,
// other characters' lists left alone; and the roster's series for the chart.
import { test } from "node:test";
import assert from "node:assert/strict";
import { recordGrowth, recordVerified, points, rosterSeries, lastChange, HISTORY_LIMIT } from "../../../web/js/rules/growth.js";

test("one manual snapshot a day, in Korean days", () => {
  const ch = { id: "a", level: 40, itemLevel: 1500 };
  let h = recordGrowth({ b: [{ source: "PLAYNC" }] }, ch, "2026-12-15T10:00:00.000Z");
  h = recordGrowth(h, { ...ch, itemLevel: 1510 }, "2026-12-15T14:00:00.000Z"); // 23:00 KST, same day
  assert.equal(h.a.length, 1);
  assert.equal(h.a[0].itemLevel, 1510);
  h = recordGrowth(h, { ...ch, itemLevel: 1530 }, "2026-12-15T15:30:00.000Z"); // 00:30 KST, next day
  assert.equal(h.a.length, 2);
  assert.equal(h.a[1].previousChange, "아이템 레벨 +20");
  assert.deepEqual(h.b, [{ source: "PLAYNC" }]);
});

test("the history keeps its last entries", () => {
  const old = Array.from({ length: HISTORY_LIMIT }, (_, i) => ({ id: `s${i}`, source: "PLAYNC", capturedAt: "2025-01-01T00:00:00Z" }));
  const h = recordGrowth({ a: old }, { id: "a", level: 50 }, "2026-12-15T10:00:00.000Z");
  assert.equal(h.a.length, HISTORY_LIMIT);
  assert.equal(h.a[0].id, "s1");
  assert.equal(h.a.at(-1).level, 50);
});

test("official snapshots always append; a typed change replaces only its own day's entry", () => {
  const official = (v) => ({ source: "엔진", profileUrl: "https://x/1", ...v });
  let h = recordVerified(undefined, "a", official({ level: 45, itemLevel: 1500, combatPower: 120.1 }), "2026-12-15T01:00:00.000Z");
  assert.deepEqual(h.a, [{ id: `snap-${Date.parse("2026-12-15T01:00:00.000Z")}`, capturedAt: "2026-12-15T01:00:00.000Z",
    source: "엔진", profileUrl: "https://x/1", itemLevel: 1500, combatPower: 120.1, level: 45, previousChange: "첫 공식 스냅샷" }]);
  h = recordVerified(h, "a", official({ level: 45, itemLevel: 1500, combatPower: 120.1 }), "2026-12-15T02:00:00.000Z");
  assert.equal(h.a[1].previousChange, "변화 없음");
  h = recordGrowth(h, { id: "a", level: 45, itemLevel: 1510, combatPower: 120.3 }, "2026-12-15T03:00:00.000Z");
  h = recordGrowth(h, { id: "a", level: 45, itemLevel: 1520, combatPower: 120.3 }, "2026-12-15T04:00:00.000Z");
  assert.deepEqual(h.a.map((e) => e.source), ["엔진", "엔진", "직접 입력"]);
  assert.equal(h.a[2].previousChange, "아이템 레벨 +20, 전투력 +0.2K", "against the official entry, without float noise");
  h = recordVerified(h, "a", official({ itemLevel: 1519 }), "2026-12-15T05:00:00.000Z");
  h = recordGrowth(h, { id: "a", level: 46 }, "2026-12-15T06:00:00.000Z");
  assert.deepEqual(h.a.map((e) => e.source), ["엔진", "엔진", "직접 입력", "엔진", "직접 입력"]);
  assert.equal(h.a[3].previousChange, "아이템 레벨 -1");
});

test("the roster over time: each character's latest values summed and averaged by day", () => {
  const a = points([{ capturedAt: "2026-12-01T00:00:00Z", combatPower: 100, itemLevel: 1500 },
    { capturedAt: "2026-12-03T00:00:00Z", combatPower: 110, itemLevel: 1510 }]);
  const b = points([{ capturedAt: "2026-12-02T00:00:00Z", combatPower: 50.5, itemLevel: 1400 }, { capturedAt: "bad" }]);
  const s = rosterSeries([a, b, []], 540);
  assert.deepEqual(s.combatPower, [100, 150.5, 160.5]);
  assert.deepEqual(s.itemLevel, [1500, 1450, 1455]);
  assert.deepEqual(lastChange(a), { level: null, itemLevel: 10, combatPower: 10 });
});
