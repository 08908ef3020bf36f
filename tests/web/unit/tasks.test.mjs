// Own tasks, hidden columns and the weeks gone by: how tasks are read, the board's columns and
// what finishes a character, the daily moments and resets, the week kept at a weekly reset and
// what the weeks view sums, and the task operations as the views call them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { parseJson } from "../../../web/js/json.js";
import { normalizeDocument, newCharacter } from "../../../web/js/rules/roster.js";
import { readTask, boardOfDocument, isFinished, totals, MAX_TASKS } from "../../../web/js/rules/board.js";
import { lastDailyMoment } from "../../../web/js/rules/week.js";
import { applyDailyResets, applyWeeklyReset } from "../../../web/js/rules/resets.js";
import { weekSummary, readableWeeks, WEEKS_KEPT } from "../../../web/js/rules/weeks.js";
import { DocumentStore } from "../../../web/js/store.js";
import { createActions } from "../../../web/js/actions.js";

const iso = (ms) => new Date(ms).toISOString();

function roster(tasks, { hidden = [] } = {}) {
  const d = normalizeDocument({ schemaVersion: 33, characters: [] });
  d.ownTasks = tasks;
  d.settings.view.hiddenColumns = hidden;
  d.characters = ["a", "b", "c"].map((id) => newCharacter({ id, name: id, server: "s" }));
  return d;
}

test("a task is read with its defaults, and nonsense falls back to them", () => {
  const cases = [
    [{ id: "t" }, { kind: "count", limit: 1, reset: "weekly", hour: 5, minute: 0, appliesTo: null }],
    [{ id: "t", kind: "check", limit: 5, reset: "daily", hour: 23, minute: 59 }, { kind: "check", limit: 1, reset: "daily", hour: 23, minute: 59, appliesTo: null }],
    [{ id: "t", kind: "raid", limit: 120, reset: "monthly", hour: 24, minute: "30", appliesTo: ["a", 3] },
      { kind: "count", limit: 1, reset: "weekly", hour: 5, minute: 30, appliesTo: new Set(["a"]) }],
    [{ id: "t", limit: "12", reset: "never" }, { kind: "count", limit: 12, reset: "never", hour: 5, minute: 0, appliesTo: null }],
  ];
  for (const [task, expected] of cases) {
    const { id, name, ...read } = readTask(task);
    assert.deepEqual(read, expected, JSON.stringify(task));
  }
});

test("the board shows built-in columns not hidden, then own tasks; finishing and totals follow it", () => {
  const d = roster([{ id: "t-check", name: "출석", kind: "check", appliesTo: ["a"] }, { id: "t-count", name: "던전", limit: 2 }],
    { hidden: ["expedition", "transcendence", "sanctuary1", "sanctuary2", "sanctuary3", "corridorLower", "deva"] });
  const board = boardOfDocument(d);
  assert.equal(boardOfDocument(d), board, "the same inputs, the same board");
  assert.deepEqual(board.columns.map((c) => c.key), ["corridorMiddle", "t-check", "t-count"]);
  assert.equal(board.deva, false);
  const [a, b] = d.characters;
  for (const ch of [a, b]) {
    ch.weekly.corridorMiddleUsed = 1;
    ch.taskCounts = { "t-count": 2 };
  }
  assert.equal(isFinished(a, board), false, "a's check is open");
  assert.equal(isFinished(b, board), true, "the check is not b's; the pass column is hidden");
  a.taskCounts["t-check"] = 1;
  assert.equal(isFinished(a, board), true);
  const t = totals(d.characters, d.settings, board);
  assert.deepEqual([t.remaining["t-check"], t.remaining["t-count"], t.remaining.expedition], [0, 2, 21], "c's count; hidden columns still summed");
});

test("the daily moment is the task's time in the reset rule's offset, on the day at or before now", () => {
  const cases = [
    // now, time, offset, moment
    ["2026-12-17T20:59:59Z", { hour: 6, minute: 0 }, 540, "2026-12-16T21:00:00.000Z"],
    ["2026-12-17T21:00:00Z", { hour: 6, minute: 0 }, 540, "2026-12-17T21:00:00.000Z"],
    ["2026-12-31T23:30:00Z", { hour: 0, minute: 15 }, 540, "2026-12-31T15:15:00.000Z"],
    ["2027-01-01T00:10:00Z", { hour: 0, minute: 15 }, 0, "2026-12-31T00:15:00.000Z"],
    ["2026-12-17T02:00:00Z", { hour: 23, minute: 30 }, -300, "2026-12-16T04:30:00.000Z"],
  ];
  for (const [now, time, offset, moment] of cases) assert.equal(iso(lastDailyMoment(Date.parse(now), time, offset)), moment, `${now} ${offset}`);
});

test("daily resets: a task without a moment records it, a passed moment clears only that task, and then nothing", () => {
  const d = roster([
    { id: "d1", name: "하루", reset: "daily", hour: 6, minute: 0, limit: 3 },
    { id: "d2", name: "저녁", reset: "daily", hour: 21, minute: 0, resetAt: "2026-12-17T12:00:00.000Z" },
    { id: "w", name: "주간", reset: "weekly" },
    "not a task",
  ]);
  d.characters[0].taskCounts = { d1: 2, d2: 1, w: 1 };
  const now = Date.parse("2026-12-17T22:00:00Z"); // Friday 07:00 in Korea
  assert.deepEqual(applyDailyResets(d, now), [], "d1 records its moment; d2's has not passed");
  assert.equal(d.ownTasks[0].resetAt, "2026-12-17T21:00:00.000Z");
  assert.deepEqual(d.characters[0].taskCounts, { d1: 2, d2: 1, w: 1 });
  const later = Date.parse("2026-12-18T12:30:00Z"); // 21:30 in Korea
  assert.deepEqual(applyDailyResets(d, later), ["저녁"]);
  assert.deepEqual(d.characters[0].taskCounts, { d1: 2, w: 1 });
  assert.equal(d.ownTasks[1].resetAt, "2026-12-18T12:00:00.000Z");
  assert.equal(d.ownTasks[3], "not a task");
  assert.equal(applyDailyResets(d, later + 60000), false);
});

test("the week kept at a weekly reset holds each weekly column's count and limit per character", () => {
  const d = roster([
    { id: "w", name: "주간 레이드", limit: 2, appliesTo: ["a"] },
    { id: "d", name: "하루", reset: "daily", resetAt: "2026-12-17T20:00:00.000Z" },
    { id: "n", name: "업적", reset: "never" },
  ], { hidden: ["transcendence"] });
  d.settings.limits.sanctuary3 = 0;
  d.characters[0].weekly.expeditionUsed = 9;
  d.characters[0].taskCounts = { w: 2, d: 1, n: 1 };
  d.characters[1].excludeFromTotals = true;
  d.weeklyResetAt = "2026-12-08T20:00:00.000Z";
  d.weekHistory = Array.from({ length: WEEKS_KEPT }, (_, i) => ({ endedAt: iso(Date.UTC(2026, 5, 1) + i * 604800000), characters: [] }));
  assert.equal(applyWeeklyReset(d, Date.parse("2026-12-18T00:00:00Z")), "cleared");
  assert.equal(d.weekHistory.length, WEEKS_KEPT);
  const week = d.weekHistory.at(-1);
  assert.deepEqual([week.startedAt, week.endedAt], ["2026-12-08T20:00:00.000Z", "2026-12-15T20:00:00.000Z"]);
  assert.deepEqual(week.names, { w: "주간 레이드" });
  assert.deepEqual(week.characters[0].done, {
    expedition: [7, 7], sanctuary1: [0, 1], sanctuary2: [0, 1], corridorLower: [0, 1], corridorMiddle: [0, 1], w: [2, 2], deva: [0, 3],
  }, "hidden, zero-limit, daily and never columns are not a week's; a count is kept within its limit");
  assert.equal(week.characters[1].excluded, true);
  assert.equal("w" in week.characters[1].done, false, "not b's task");
  assert.deepEqual(d.characters[0].taskCounts, { d: 1, n: 1 });

  const s = weekSummary(week);
  assert.equal(weekSummary(week), s, "summed once");
  assert.deepEqual(s.keys, ["expedition", "sanctuary1", "sanctuary2", "corridorLower", "corridorMiddle", "deva", "w"]);
  assert.equal(s.names.w, "주간 레이드");
  assert.deepEqual([s.rows[0].done, s.rows[0].possible], [7 + 2, 7 + 4 + 2 + 3]);
  assert.deepEqual([s.done, s.possible], [9, 16 + 14], "b is excluded; c has no raid");
});

test("only weeks the page can read are shown; others stay in the document", () => {
  const good = { endedAt: "2026-12-15T20:00:00.000Z", characters: [{ id: "a", done: { expedition: ["3", 7], bad: "x" } }, "junk"] };
  const weeks = readableWeeks([good, { endedAt: "soon", characters: [] }, { characters: [] }, 7]);
  assert.deepEqual(weeks, [good]);
  const s = weekSummary(good);
  assert.deepEqual(s.rows[0].cells, { expedition: [3, 7] });
  assert.equal(s.rows.length, 1);
});

test("a document of the page before own tasks gains the defaults and keeps what it had", () => {
  const d = normalizeDocument(parseJson('{"schemaVersion": 33, "characters": [], "settings": {"theme": {"mine": 1}, "view": {"hideFinished": true}}, "weekHistory": [1]}'));
  assert.deepEqual(d.ownTasks, []);
  assert.deepEqual(d.settings.view, { hideFinished: true, serverFilter: "", hiddenColumns: [] });
  assert.deepEqual(d.settings.theme, { mine: 1 }, "a value the page does not know is kept");
  assert.deepEqual(d.weekHistory, [1]);
  assert.equal(normalizeDocument({ characters: [] }).settings.theme, "system");
});

async function page(nowIso) {
  const store = new DocumentStore({ api: async () => parseJson('{"schemaVersion": 33, "characters": []}'), setTimer: () => 0, clearTimer: () => {} });
  await store.load();
  const now = Date.parse(nowIso);
  const actions = createActions(store, { now: () => now });
  actions.addCharacters([{ name: "가", server: "시엘", job: "" }, { name: "나", server: "시엘", job: "" }]);
  return { store, actions };
}

test("task operations: names by the name rule, a task turned daily keeps today's counts, removing takes its counts", async () => {
  const { store, actions } = await page("2026-12-17T22:00:00Z");
  assert.equal(actions.addTask(""), "숙제 이름을 입력하세요.");
  assert.equal(actions.addTask("  레이드 "), "");
  assert.equal(actions.addTask("레이드"), '"레이드" 숙제가 이미 있습니다.');
  const id = store.doc.ownTasks[0].id;
  assert.deepEqual({ ...store.doc.ownTasks[0], id: "" }, { id: "", name: "레이드", kind: "count", limit: 1, reset: "weekly" });
  const [a, b] = store.doc.characters.map((c) => c.id);
  actions.countRun(a, id);
  actions.countRun(a, id);
  assert.equal(store.doc.characters[0].taskCounts[id], 1, "within the limit");
  actions.setTask(id, { reset: "daily", hour: 6, minute: 0 });
  assert.equal(store.doc.ownTasks[0].resetAt, "2026-12-17T21:00:00.000Z");
  assert.deepEqual(applyDailyResets(store.doc, Date.parse("2026-12-17T23:00:00Z")), false);
  assert.equal(store.doc.characters[0].taskCounts[id], 1);
  assert.equal(actions.setTask(id, { name: "\u202E레이드" }).startsWith("숙제 이름에 보이지 않는 문자"), true);
  actions.setTask(id, { appliesTo: [b] });
  actions.setTask(id, { appliesTo: "all" });
  assert.equal("appliesTo" in store.doc.ownTasks[0], false);
  for (let i = 1; i < MAX_TASKS; i++) actions.addTask(`숙제 ${i}`);
  assert.equal(actions.addTask("하나 더"), `내 숙제는 ${MAX_TASKS}개까지 만들 수 있습니다.`);
  actions.moveTask(id, 1);
  assert.equal(store.doc.ownTasks[1].id, id);
  actions.removeTask(id);
  assert.equal(store.doc.ownTasks.some((t) => t.id === id), false);
  assert.deepEqual(store.doc.characters[0].taskCounts, {});
});
