// What the character table shows and counts: the built-in weekly counters the player has not
// hidden, then the player's own tasks ("내 숙제"), each as a column with its limit; what each
// character has done and has left of each; when a character is finished; and the totals.
// Nothing here touches the page; `node --test` runs these directly.
import { count, isObject } from "../json.js";
import { COUNTERS, limitOf, odeEnergy, odeRuns, devaDone, isIncluded } from "./roster.js";

// The built-in columns the player may hide (never delete), in table order.
export const BUILTIN_COLUMNS = Object.freeze([
  ...COUNTERS.map((c) => ({ key: c.key, label: c.label })),
  { key: "ode", label: "오드 에너지" },
  { key: "deva", label: "데바패스" },
]);

export const TASK_KINDS = Object.freeze([
  { id: "count", label: "횟수" },
  { id: "check", label: "체크" },
]);

export const TASK_RESETS = Object.freeze([
  { id: "daily", label: "하루마다 정한 시각에" },
  { id: "weekly", label: "주간 초기화 때" },
  { id: "never", label: "초기화하지 않음" },
]);

export const MAX_TASKS = 20;
export const DEFAULT_TASK_LIMIT = 1;
export const DEFAULT_DAILY_TIME = Object.freeze({ hour: 5, minute: 0 });

function inRange(value, lo, hi, fallback) {
  const n = count(value, fallback);
  return n >= lo && n <= hi ? n : fallback;
}

// An own task as the page reads it: a missing or unknown kind is a count, a missing or unknown
// reset is weekly, a missing limit is 1 (a check's is always 1), the daily time defaults to 05:00,
// and `appliesTo` is null for all characters or the set of chosen character ids.
export function readTask(task) {
  const kind = task.kind === "check" ? "check" : "count";
  return {
    id: task.id,
    name: typeof task.name === "string" ? task.name : "",
    kind,
    limit: kind === "check" ? 1 : inRange(task.limit, 1, 99, DEFAULT_TASK_LIMIT),
    reset: TASK_RESETS.some((r) => r.id === task.reset) ? task.reset : "weekly",
    hour: inRange(task.hour, 0, 23, DEFAULT_DAILY_TIME.hour),
    minute: inRange(task.minute, 0, 59, DEFAULT_DAILY_TIME.minute),
    appliesTo: Array.isArray(task.appliesTo) ? new Set(task.appliesTo.filter((id) => typeof id === "string")) : null,
  };
}

// The own tasks the page can use: objects with a text id (others are kept in the document as they
// are, and left alone).
export function usableTasks(ownTasks) {
  return Array.isArray(ownTasks) ? ownTasks.filter((t) => isObject(t) && typeof t.id === "string" && t.id !== "") : [];
}

const boards = new WeakMap();

// The board of a document's `settings`, `ownTasks` and `devaPassCatalog`: `columns` (the counted
// columns shown, built-in then own), `byKey` (every counted column by key, hidden built-ins too),
// whether the ode energy and deva pass columns show, and the catalogue. The same inputs give the
// same frozen board, so views can compare it by identity and it is built once per change.
export function boardOf(settings, ownTasks, catalog) {
  const kept = boards.get(settings);
  if (kept && kept.ownTasks === ownTasks && kept.catalog === catalog) return kept.board;
  const hidden = new Set(Array.isArray(settings.view?.hiddenColumns) ? settings.view.hiddenColumns : []);
  const builtins = COUNTERS.map((c) => ({ ...c, own: false, kind: "count", limit: limitOf(settings, c) }));
  const own = usableTasks(ownTasks).map((t) => {
    const task = readTask(t);
    return { ...task, key: task.id, label: task.name, short: task.name, group: "own", own: true };
  });
  const columns = [...builtins.filter((c) => !hidden.has(c.key)), ...own];
  const board = Object.freeze({
    columns,
    byKey: new Map([...builtins, ...own].map((c) => [c.key, c])),
    ode: !hidden.has("ode"),
    deva: !hidden.has("deva"),
    catalog,
  });
  boards.set(settings, { ownTasks, catalog, board });
  return board;
}

// The board of a whole document.
export function boardOfDocument(doc) {
  return boardOf(doc.settings, doc.ownTasks, doc.devaPassCatalog);
}

export function appliesTo(column, ch) {
  return !column.appliesTo || column.appliesTo.has(ch.id);
}

export function usedIn(ch, column) {
  return column.own ? count(isObject(ch.taskCounts) ? ch.taskCounts[column.key] : 0) : count(ch.weekly?.[column.field]);
}

export function leftIn(ch, column) {
  return Math.max(0, column.limit - usedIn(ch, column));
}

// The count after one more (`delta` 1) or one taken back (-1), kept within 0 … the limit.
export function stepIn(ch, column, delta) {
  return Math.min(Math.max(usedIn(ch, column) + delta, 0), column.limit);
}

// Finished: every column shown that applies to the character used up, and every pass entry
// checked when the pass column shows. Hidden columns are the player's to ignore.
export function isFinished(ch, board) {
  for (const c of board.columns) if (appliesTo(c, ch) && leftIn(ch, c) > 0) return false;
  return !board.deva || devaDone(ch, board.catalog) >= board.catalog.length;
}

// Sums over the characters given, leaving out those excluded from totals: what is left of each
// column (over the characters it applies to), pass entries left, ode energy and the runs it allows.
export function totals(characters, settings, board) {
  const t = { characters: 0, remaining: {}, devaLeft: 0, ode: 0, runs: 0 };
  for (const c of board.byKey.values()) t.remaining[c.key] = 0;
  for (const ch of characters) {
    if (!isIncluded(ch)) continue;
    t.characters++;
    for (const c of board.byKey.values()) if (appliesTo(c, ch)) t.remaining[c.key] += leftIn(ch, c);
    t.devaLeft += board.catalog.length - devaDone(ch, board.catalog);
    t.ode += odeEnergy(ch, settings.ode);
    t.runs += odeRuns(ch, settings.ode);
  }
  return t;
}
