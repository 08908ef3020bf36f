// Operations on the document as the views call them: the main character on adding, and a changed
// reset rule that must not clear the week under way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { DocumentStore } from "../../../web/js/store.js";
import { createActions } from "../../../web/js/actions.js";
import { applyWeeklyReset } from "../../../web/js/rules/resets.js";

async function fixture(nowIso, text = '{"schemaVersion": 33, "characters": []}') {
  const { parseJson } = await import("../../../web/js/json.js");
  const store = new DocumentStore({ api: async () => parseJson(text), setTimer: () => 0, clearTimer: () => {} });
  await store.load();
  const now = Date.parse(nowIso);
  return { store, actions: createActions(store, { now: () => now }), now };
}

test("adding characters: the chosen main, else the first when nobody is main", async () => {
  const { store, actions } = await fixture("2026-12-16T03:00:00Z");
  assert.equal(actions.addCharacters([{ name: "가", server: "시엘", job: "" }, { name: "나", server: "시엘", job: "", main: true }]), "");
  assert.deepEqual(store.doc.characters.map((c) => c.main), [false, true]);
  actions.addCharacters([{ name: "다", server: "시엘", job: "", main: true }]);
  assert.deepEqual(store.doc.characters.map((c) => c.main), [false, false, true]);
  const { store: other, actions: otherActions } = await fixture("2026-12-16T03:00:00Z");
  otherActions.addCharacters([{ name: "가", server: "시엘", job: "" }, { name: "나", server: "시엘", job: "" }]);
  assert.deepEqual(other.doc.characters.map((c) => c.main), [true, false]);
});

test("changing the reset rule keeps the week under way", async () => {
  // Friday 12:00 KST; the week was last reset on Wednesday 05:00 KST.
  const { store, actions, now } = await fixture("2026-12-18T03:00:00Z");
  actions.addCharacters([{ name: "가", server: "시엘", job: "" }]);
  store.doc.weeklyResetAt = "2026-12-15T20:00:00.000Z";
  actions.countRun(store.doc.characters[0].id, "expedition");
  actions.setResetRule({ weekday: 4 }); // Thursday: a Thursday moment has passed since Wednesday
  assert.equal(applyWeeklyReset(store.doc, now), false);
  assert.equal(store.doc.characters[0].weekly.expeditionUsed, 1);
  assert.equal(store.doc.weeklyResetAt, "2026-12-16T20:00:00.000Z");
  actions.setResetRule({ weekday: 1 }); // Monday: its last moment is older than the recorded one
  assert.equal(store.doc.weeklyResetAt, "2026-12-16T20:00:00.000Z");
  assert.equal(applyWeeklyReset(store.doc, Date.parse("2026-12-21T20:00:00Z")), "cleared");
});
