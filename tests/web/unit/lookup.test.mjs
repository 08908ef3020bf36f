// The page's lookup controller refreshing linked characters: batches of nine, one request at a
// time, each result saved as it comes, a failure listed while the others are saved, and a cancel
// that aborts the request under way and ends the run.
import { test } from "node:test";
import assert from "node:assert/strict";
import { PageState } from "../../../web/js/state.js";
import { DocumentStore } from "../../../web/js/store.js";
import { createActions } from "../../../web/js/actions.js";
import { createLookup, LOOKUP_STATE } from "../../../web/js/controllers/lookup.js";
import { describeLookupFailure } from "../../../web/js/rules/failures.js";
import { parseJson } from "../../../web/js/json.js";

const NOW = Date.parse("2026-12-16T03:00:00Z");
const linked = (i) => ({
  id: `c-${i}`, name: `캐릭터${i}`, server: "바이젤", level: 1,
  playncLink: { profileUrl: `https://aion2.plaync.com/ko-kr/characters/2001/c${i}`, verified: true },
});
// Eleven linked characters and, between them, one that is not linked.
const ROSTER = [...Array.from({ length: 5 }, (_, i) => linked(i + 1)), { id: "c-x", name: "미연결", server: "바이젤" },
  ...Array.from({ length: 6 }, (_, i) => linked(i + 6))];
const detail = (query, level) => ({
  name: query.keyword, server: query.server, level, itemLevel: 0, combatPower: 0, verified: true,
  profileUrl: `https://aion2.plaync.com/ko-kr/characters/2001/x`,
});

// The controller over a real document store; `answer(characters, call)` answers each batch
// request (or throws, or returns a promise), and the requests are kept.
async function fixture(answer) {
  const requests = [];
  const api = (url, { body, signal } = {}) => {
    if (url === "/api/state") return Promise.resolve(parseJson(JSON.stringify({ schemaVersion: 33, characters: ROSTER })));
    requests.push({ url, names: body.characters.map((q) => q.keyword), signal });
    return Promise.resolve().then(() => answer(body.characters, requests.length, signal));
  };
  const documents = new DocumentStore({ api, setTimer: () => 0, clearTimer: () => {} });
  const state = new PageState(documents, { ...LOOKUP_STATE });
  await documents.load();
  const lookup = createLookup({ api, state, actions: createActions(documents, { now: () => NOW }), notify: () => {}, now: () => NOW });
  return { state, lookup, requests };
}

const ok = (characters) => ({ results: characters.map((q) => ({ keyword: q.keyword, ok: true, result: detail(q, 45) })) });

test("a refresh looks the linked characters up nine at a time and keeps each result or failure", async () => {
  const levels = (state) => Object.fromEntries(state.doc.characters.map((c) => [c.name, c.level]));
  const cases = [
    { name: "every lookup succeeds", answer: ok, updated: 11, failed: [] },
    {
      name: "one character fails",
      answer: (characters) => ({
        results: characters.map((q) => (q.keyword === "캐릭터3"
          ? { keyword: q.keyword, ok: false, error: "PLAYNC 바이젤/캐릭터3 3회 검증 실패: x" }
          : { keyword: q.keyword, ok: true, result: detail(q, 45) })),
      }),
      updated: 10,
      failed: [["캐릭터3", describeLookupFailure({ message: "PLAYNC 바이젤/캐릭터3 3회 검증 실패: x" })]],
    },
    {
      name: "the second request fails",
      answer: (characters, call) => {
        if (call === 2) throw Object.assign(new Error("lookup unavailable"), { status: 503 });
        return ok(characters);
      },
      updated: 9,
      failed: ["캐릭터10", "캐릭터11"].map((n) => [n, describeLookupFailure(Object.assign(new Error("lookup unavailable"), { status: 503 }))]),
    },
    {
      name: "an answer with an entry missing",
      answer: (characters) => ({ results: ok(characters).results.slice(0, -1) }),
      updated: 9,
      failed: [["캐릭터9", "결과를 받지 못했습니다."], ["캐릭터11", "결과를 받지 못했습니다."]],
    },
    {
      name: "a result the roster refuses (another character's name)",
      answer: (characters) => ({
        results: characters.map((q) => ({ keyword: q.keyword, ok: true, result: detail(q.keyword === "캐릭터2" ? { ...q, keyword: "캐릭터1" } : q, 45) })),
      }),
      updated: 10,
      failed: [["캐릭터2", null]],
    },
  ];
  for (const c of cases) {
    const { state, lookup, requests } = await fixture(c.answer);
    await lookup.refreshAll();
    assert.deepEqual(requests.map((r) => r.names.length), [9, 2], c.name);
    assert.ok(!requests.some((r) => r.names.includes("미연결")), `${c.name}: the unlinked character is not looked up`);
    const run = state.ui.refresh;
    assert.deepEqual({ running: run.running, total: run.total, done: run.done, updated: run.updated, cancelled: run.cancelled, current: run.current },
      { running: false, total: 11, done: 11, updated: c.updated, cancelled: false, current: [] }, c.name);
    assert.deepEqual(run.failures.map((f) => f.name), c.failed.map(([n]) => n), c.name);
    for (const [i, [, error]] of c.failed.entries()) {
      if (error === null) assert.ok(run.failures[i].error, c.name);
      else assert.deepEqual(run.failures[i].error, error, c.name);
    }
    const failedNames = new Set(c.failed.map(([n]) => n));
    for (const [name, level] of Object.entries(levels(state))) {
      const expected = name === "미연결" ? undefined : failedNames.has(name) ? 1 : 45;
      assert.equal(level, expected, `${c.name}: ${name}`);
    }
  }
});

test("cancelling aborts the request under way and ends the run; a second refresh waits for the first", async () => {
  const aborted = () => Object.assign(new Error("aborted"), { name: "AbortError" });
  const { state, lookup, requests } = await fixture((characters, call, signal) => new Promise((resolve, reject) => {
    if (signal.aborted) reject(aborted());
    signal.addEventListener("abort", () => reject(aborted()));
  }));
  const settle = () => new Promise((r) => setImmediate(r));
  const first = lookup.refreshAll();
  await settle();
  assert.equal(lookup.busy, true);
  assert.deepEqual(state.ui.refresh.current, ROSTER.filter((c) => c.playncLink).slice(0, 9).map((c) => c.name));
  lookup.refreshAll(); // ignored while the first runs
  await settle();
  assert.equal(requests.length, 1);
  lookup.closeRefresh(); // and so is closing its progress
  assert.equal(state.ui.refresh.running, true);

  lookup.cancelRefresh();
  await first;
  await settle();
  assert.equal(requests.length, 1, "nothing more was asked for");
  assert.equal(requests[0].signal.aborted, true);
  const run = state.ui.refresh;
  assert.deepEqual({ running: run.running, cancelled: run.cancelled, done: run.done, updated: run.updated },
    { running: false, cancelled: true, done: 0, updated: 0 });
  assert.equal(lookup.busy, false);
  assert.ok(state.doc.characters.every((c) => c.level === undefined || c.level === 1), "nothing was taken");
  lookup.closeRefresh();
  assert.deepEqual(state.ui.refresh, LOOKUP_STATE.refresh);
});
