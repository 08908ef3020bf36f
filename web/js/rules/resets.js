// The resets that happen by themselves: the weekly one (built-in counters, the pass and own tasks
// that reset weekly start over, and the week that ended is kept first) and each own daily task's.
import { isObject } from "../json.js";
import { COUNTERS } from "./roster.js";
import { resetDue, dueSince, lastDailyMoment, lastResetMoment, normalizeRule, WEEK } from "./week.js";
import { boardOfDocument, usableTasks, readTask } from "./board.js";
import { weekRecord, archiveWeek } from "./weeks.js";

// A character whose counts of the own tasks `ids` go back to zero (the same object when it held
// none of them).
function withoutCounts(ch, ids) {
  if (!isObject(ch) || !isObject(ch.taskCounts) || !ids.some((id) => id in ch.taskCounts)) return ch;
  const taskCounts = { ...ch.taskCounts };
  for (const id of ids) delete taskCounts[id];
  return { ...ch, taskCounts };
}

// Starts the week over when a reset moment has passed since the recorded one: the week that ended
// goes into `weekHistory`, then every character's counters, pass checks and weekly own tasks go
// back to zero, and the moment is recorded. Returns "cleared", "recorded" (a document that never
// recorded a moment now has one; counters kept) or false.
export function applyWeeklyReset(doc, nowMs) {
  const rule = normalizeRule(doc.settings?.weeklyReset);
  const due = resetDue(doc.weeklyResetAt, nowMs, rule);
  if (!due) return false;
  if (due.clear) {
    const board = boardOfDocument(doc);
    // The counters are the week that began at the recorded moment, whenever the page was last open.
    const started = Date.parse(doc.weeklyResetAt);
    const ended = Math.min(lastResetMoment(started, rule) + WEEK, due.moment);
    doc.weekHistory = archiveWeek(doc.weekHistory, weekRecord(doc, board, doc.weeklyResetAt, new Date(ended).toISOString()));
    const weeklyTasks = [...board.byKey.values()].filter((c) => c.own && c.reset === "weekly").map((c) => c.key);
    doc.characters = doc.characters.map((ch) => {
      if (!isObject(ch)) return ch;
      const weekly = { ...(isObject(ch.weekly) ? ch.weekly : {}) };
      for (const c of COUNTERS) weekly[c.field] = 0;
      weekly.devaPass = {};
      return withoutCounts({ ...ch, weekly }, weeklyTasks);
    });
  }
  doc.weeklyResetAt = new Date(due.moment).toISOString();
  return due.clear ? "cleared" : "recorded";
}

// Starts each own daily task over when its daily moment (its time in the weekly rule's offset) has
// passed since the one it recorded: every character's count of it goes back to zero and the moment
// is recorded in the task's `resetAt`; a task that never recorded one records it and keeps its
// counts. Returns the names of the tasks started over, or false when nothing changed.
export function applyDailyResets(doc, nowMs) {
  const offset = normalizeRule(doc.settings?.weeklyReset).utcOffsetMinutes;
  const cleared = [];
  let changed = false;
  const tasks = Array.isArray(doc.ownTasks) ? doc.ownTasks : [];
  const usable = new Set(usableTasks(tasks));
  const next = tasks.map((t) => {
    if (!usable.has(t)) return t;
    const task = readTask(t);
    if (task.reset !== "daily") return t;
    const due = dueSince(t.resetAt, lastDailyMoment(nowMs, task, offset));
    if (!due) return t;
    changed = true;
    if (due.clear) cleared.push(task);
    return { ...t, resetAt: new Date(due.moment).toISOString() };
  });
  if (!changed) return false;
  doc.ownTasks = next;
  if (cleared.length) {
    const ids = cleared.map((t) => t.id);
    doc.characters = doc.characters.map((ch) => withoutCounts(ch, ids));
  }
  return cleared.map((t) => t.name);
}
