// Growth history: per character, dated snapshots of level, item level and combat power, kept in
// the document's growthHistory member (an object from character id to a list, oldest first).
//
// Two kinds of entries share each list. A verified refresh from the official page always appends
// one ("첫 공식 스냅샷" when the list was empty, else the change from the entry before). A change
// typed by the user writes a "직접 입력" entry: when the newest entry is the user's own from the
// same day (in the reset rule's offset) it is replaced, otherwise one is appended. So typing
// several values in a day leaves one entry, and an official entry is never replaced. Each list
// keeps its last HISTORY_LIMIT entries, whatever their source.
import { isObject, num } from "../json.js";

export const HISTORY_LIMIT = 365;
export const MANUAL_SOURCE = "직접 입력";
export const FIRST_MANUAL = "첫 기록";
export const FIRST_OFFICIAL = "첫 공식 스냅샷";
export const NO_CHANGE = "변화 없음";

const GROWTH_FIELDS = ["level", "itemLevel", "combatPower"];
const FIELD_NAMES = { level: "레벨", itemLevel: "아이템 레벨", combatPower: "전투력" };
// Combat power is kept in thousands, as the official pages show it.
const UNITS = { combatPower: "K" };

export function growthValues(character) {
  const v = {};
  for (const f of GROWTH_FIELDS) if (character[f] !== undefined && character[f] !== null) v[f] = character[f];
  return v;
}

function sameDay(aIso, bIso, offsetMinutes) {
  const day = (iso) => Math.floor((Date.parse(iso) + offsetMinutes * 60000) / 86400000);
  return day(aIso) === day(bIso);
}

function listOf(history, id) {
  return isObject(history) && Array.isArray(history[id]) ? history[id].slice() : [];
}

function withList(history, id, list) {
  const next = isObject(history) ? { ...history } : {};
  next[id] = list.slice(-HISTORY_LIMIT);
  return next;
}

// The history after the user changed a character's growth values at `nowIso`.
export function recordGrowth(history, character, nowIso, offsetMinutes = 540) {
  const values = growthValues(character);
  if (Object.keys(values).length === 0) return history;
  const list = listOf(history, character.id);
  const last = list[list.length - 1];
  const sameAsToday = isObject(last) && last.source === MANUAL_SOURCE && typeof last.capturedAt === "string" &&
    sameDay(last.capturedAt, nowIso, offsetMinutes);
  if (sameAsToday) list.pop();
  list.push({
    id: `snap-${Date.parse(nowIso)}`,
    capturedAt: nowIso,
    source: MANUAL_SOURCE,
    ...values,
    previousChange: list.length ? describeChange(list[list.length - 1], values) : FIRST_MANUAL,
  });
  return withList(history, character.id, list);
}

// The history after a verified refresh of character `id` at `nowIso`: `snapshot` holds `source`,
// `profileUrl` and the values the official page showed.
export function recordVerified(history, id, { source, profileUrl, ...values }, nowIso) {
  const list = listOf(history, id);
  const entry = { id: `snap-${Date.parse(nowIso)}`, capturedAt: nowIso, source, profileUrl };
  for (const f of ["itemLevel", "combatPower", "level"]) if (f in values) entry[f] = values[f];
  entry.previousChange = list.length ? describeChange(list[list.length - 1], values) : FIRST_OFFICIAL;
  list.push(entry);
  return withList(history, id, list);
}

// A difference as short text: "+20", "-1.5", "+0.123" (thousandths at most, no float noise).
export function formatDelta(d) {
  const rounded = Math.round(d * 1000) / 1000;
  return `${rounded > 0 ? "+" : ""}${rounded.toLocaleString("en-US", { maximumFractionDigits: 3, useGrouping: false })}`;
}

// The change from `prev` to `values` ("아이템 레벨 +20, 전투력 +1.5K"), NO_CHANGE when none.
export function describeChange(prev, values) {
  const parts = [];
  for (const f of GROWTH_FIELDS) {
    if (!(f in values) || !isObject(prev)) continue;
    const d = num(values[f], NaN) - num(prev[f], NaN);
    if (Number.isFinite(d) && Math.round(d * 1000) !== 0) parts.push(`${FIELD_NAMES[f]} ${formatDelta(d)}${UNITS[f] ?? ""}`);
  }
  return parts.length ? parts.join(", ") : NO_CHANGE;
}

// A character's entries that carry a time, oldest first, as points for the chart and the table.
export function points(list) {
  const out = [];
  for (const e of Array.isArray(list) ? list : []) {
    if (!isObject(e)) continue;
    const at = Date.parse(e.capturedAt);
    if (!Number.isFinite(at)) continue;
    out.push({
      at,
      entry: e,
      level: num(e.level, NaN),
      itemLevel: num(e.itemLevel, NaN),
      combatPower: num(e.combatPower, NaN),
    });
  }
  return out.sort((a, b) => a.at - b.at);
}

// The change of each value between the last two points, or null where either lacks it.
export function lastChange(pts) {
  const [prev, last] = pts.slice(-2);
  const change = {};
  for (const f of GROWTH_FIELDS) {
    const d = last && prev ? last[f] - prev[f] : NaN;
    change[f] = Number.isFinite(d) ? d : null;
  }
  return change;
}

// The roster over time: for each day (in `offsetMinutes`) on which any character has an entry, the
// sum of every character's latest combat power up to that day and the mean of their latest item
// levels. `lists` holds one points list per character.
export function rosterSeries(lists, offsetMinutes = 540) {
  const dayOf = (at) => Math.floor((at + offsetMinutes * 60000) / 86400000);
  const days = [...new Set(lists.flatMap((pts) => pts.map((p) => dayOf(p.at))))].sort((a, b) => a - b);
  const cursors = lists.map(() => 0);
  const latest = lists.map(() => ({ combatPower: NaN, itemLevel: NaN }));
  const series = { at: [], combatPower: [], itemLevel: [] };
  for (const day of days) {
    let endAt = -Infinity;
    lists.forEach((pts, i) => {
      while (cursors[i] < pts.length && dayOf(pts[cursors[i]].at) <= day) {
        const p = pts[cursors[i]++];
        if (Number.isFinite(p.combatPower)) latest[i].combatPower = p.combatPower;
        if (Number.isFinite(p.itemLevel)) latest[i].itemLevel = p.itemLevel;
        endAt = Math.max(endAt, p.at);
      }
    });
    const powers = latest.map((l) => l.combatPower).filter(Number.isFinite);
    const levels = latest.map((l) => l.itemLevel).filter(Number.isFinite);
    series.at.push(endAt);
    series.combatPower.push(powers.length ? Math.round(powers.reduce((a, b) => a + b, 0) * 1000) / 1000 : null);
    series.itemLevel.push(levels.length ? Math.round((levels.reduce((a, b) => a + b, 0) / levels.length) * 10) / 10 : null);
  }
  return series;
}
