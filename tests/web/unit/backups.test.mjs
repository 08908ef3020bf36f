// What the backups panel and its confirmations say: a backup's type from its name (the list labels
// every entry it reads back "자동"), and a roster in a few names.
import { test } from "node:test";
import assert from "node:assert/strict";
import { backupLabel, rosterSummary } from "../../../web/js/rules/backups.js";

test("a backup's type comes from its name when the name carries one", () => {
  const cases = [
    [{ name: "20261215-093005.000000120_수동.json", backupType: "자동" }, "수동"],
    [{ name: "20261215-093005.000000120_업데이트_전.json", backupType: "자동" }, "업데이트 전"],
    [{ name: "old-copy.json", backupType: "자동" }, "자동"],
  ];
  for (const [item, label] of cases) assert.equal(backupLabel(item), label, item.name);
});

test("a roster in a few names", () => {
  const names = (n) => Array.from({ length: n }, (_, i) => ({ name: `c${i}` }));
  assert.equal(rosterSummary([]), "캐릭터 없음");
  assert.equal(rosterSummary(names(3)), "c0, c1, c2");
  assert.equal(rosterSummary(names(65)), "c0, c1, c2 외 62명");
});
