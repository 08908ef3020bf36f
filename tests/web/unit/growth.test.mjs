// Growth snapshots written when the user changes growth values: one a day, the last 365 kept,
// other sources' entries left alone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { recordGrowth, HISTORY_LIMIT } from "../../../web/js/rules/growth.js";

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
