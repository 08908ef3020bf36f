// The weeks gone by ("지난 주"): at each weekly reset the week that ended is kept, per character,
// as each weekly task's [count, limit], the last WEEKS_KEPT weeks at most; and what the weeks view
// reads from them: per character and for the roster, what was done out of what was possible.
import { isObject, count } from "../json.js";
import { COUNTERS, devaDone, isIncluded } from "./roster.js";
import { appliesTo, usedIn } from "./board.js";

export const WEEKS_KEPT = 26;

// Names of the built-in tasks a week may hold; own tasks carry their names in the week itself.
const BUILTIN_NAMES = Object.freeze({ ...Object.fromEntries(COUNTERS.map((c) => [c.key, c.label])), deva: "데바패스" });

// The week from `startedAt` to `endedAt` (ISO texts) as the document stands before the counters
// start over: for each character, each counted weekly column that applies to it and has a limit
// (built-in ones shown, own ones that reset weekly) and the pass, as [count, limit]. Tasks that
// reset daily or never are not a week's.
export function weekRecord(doc, board, startedAt, endedAt) {
  const weekly = board.columns.filter((c) => c.limit > 0 && (!c.own || c.reset === "weekly"));
  const names = {};
  for (const c of weekly) if (c.own) names[c.key] = c.label;
  const characters = doc.characters
    .filter((ch) => isObject(ch) && typeof ch.id === "string")
    .map((ch) => {
      const done = {};
      for (const c of weekly) if (appliesTo(c, ch)) done[c.key] = [Math.min(usedIn(ch, c), c.limit), c.limit];
      if (board.deva && board.catalog.length) done.deva = [devaDone(ch, board.catalog), board.catalog.length];
      return { id: ch.id, name: ch.name, server: ch.server ?? "", ...(isIncluded(ch) ? {} : { excluded: true }), done };
    });
  return { startedAt, endedAt, names, characters };
}

// The history with `week` added last, keeping the newest WEEKS_KEPT.
export function archiveWeek(history, week) {
  const list = Array.isArray(history) ? history : [];
  return [...list, week].slice(-WEEKS_KEPT);
}

// The weeks the page can show, oldest first (entries it did not write are left in the document).
export function readableWeeks(history) {
  return Array.isArray(history) ? history.filter((w) => isObject(w) && Array.isArray(w.characters) && !Number.isNaN(Date.parse(w.endedAt))) : [];
}

const summaries = new WeakMap();

// What a week shows: its task keys in order with their names, one row per character with each
// task's [count, limit] and the character's done and possible, and the roster's done and possible
// over the characters counted in totals. Weeks are never edited, so each is summed once.
export function weekSummary(week) {
  let s = summaries.get(week);
  if (s) return s;
  const ownNames = isObject(week.names) ? week.names : {};
  const keys = [];
  const rows = [];
  let done = 0;
  let possible = 0;
  for (const ch of week.characters) {
    if (!isObject(ch) || !isObject(ch.done)) continue;
    const cells = {};
    let d = 0;
    let p = 0;
    for (const [key, pair] of Object.entries(ch.done)) {
      if (!Array.isArray(pair)) continue;
      const limit = count(pair[1]);
      const used = Math.min(count(pair[0]), limit);
      cells[key] = [used, limit];
      d += used;
      p += limit;
      if (!keys.includes(key)) keys.push(key);
    }
    const excluded = ch.excluded === true;
    rows.push({ id: ch.id, name: String(ch.name ?? ""), server: String(ch.server ?? ""), excluded, cells, done: d, possible: p });
    if (!excluded) {
      done += d;
      possible += p;
    }
  }
  const order = [...COUNTERS.map((c) => c.key), "deva"];
  keys.sort((a, b) => rank(order, a) - rank(order, b));
  const names = Object.fromEntries(keys.map((k) => [k, BUILTIN_NAMES[k] ?? String(ownNames[k] ?? k)]));
  s = Object.freeze({ startedAt: week.startedAt, endedAt: week.endedAt, keys, names, rows, done, possible });
  summaries.set(week, s);
  return s;
}

// Built-in tasks first in table order, then own ones as the week lists them.
function rank(order, key) {
  const i = order.indexOf(key);
  return i < 0 ? order.length : i;
}

// Done out of possible as a whole percentage; null when nothing was possible.
export function percent(done, possible) {
  return possible > 0 ? Math.round((done / possible) * 100) : null;
}
