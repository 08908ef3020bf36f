// Growth history: per character, dated snapshots of level, item level and combat power, kept in
// the document's growthHistory member (an object from character id to a list, oldest first).
import { isObject, num } from "../json.js";

export const HISTORY_LIMIT = 365;
export const MANUAL_SOURCE = "직접 입력";

const GROWTH_FIELDS = ["level", "itemLevel", "combatPower"];

export function growthValues(character) {
  const v = {};
  for (const f of GROWTH_FIELDS) if (character[f] !== undefined && character[f] !== null) v[f] = character[f];
  return v;
}

function sameDay(aIso, bIso, offsetMinutes) {
  const day = (iso) => Math.floor((Date.parse(iso) + offsetMinutes * 60000) / 86400000);
  return day(aIso) === day(bIso);
}

// The history after the user changed a character's growth values at `nowIso`: one snapshot a day
// (a later change the same day replaces that day's own entry), the last HISTORY_LIMIT kept. Other
// characters' lists and entries written by other sources are left as they are.
export function recordGrowth(history, character, nowIso, offsetMinutes = 540) {
  const values = growthValues(character);
  if (Object.keys(values).length === 0) return history;
  const next = isObject(history) ? { ...history } : {};
  const list = Array.isArray(next[character.id]) ? next[character.id].slice() : [];
  const last = list[list.length - 1];
  const sameAsToday = isObject(last) && last.source === MANUAL_SOURCE && typeof last.capturedAt === "string" &&
    sameDay(last.capturedAt, nowIso, offsetMinutes);
  if (sameAsToday) list.pop();
  const snapshot = {
    id: `snap-${Date.parse(nowIso)}`,
    capturedAt: nowIso,
    source: MANUAL_SOURCE,
    ...values,
    previousChange: list.length ? describeChange(list[list.length - 1], values) : "첫 기록",
  };
  list.push(snapshot);
  next[character.id] = list.slice(-HISTORY_LIMIT);
  return next;
}

function describeChange(prev, values) {
  const parts = [];
  const names = { level: "레벨", itemLevel: "아이템 레벨", combatPower: "전투력" };
  for (const f of GROWTH_FIELDS) {
    if (!(f in values) || !isObject(prev)) continue;
    const d = num(values[f], NaN) - num(prev[f], NaN);
    if (Number.isFinite(d) && d !== 0) parts.push(`${names[f]} ${d > 0 ? "+" : ""}${d}`);
  }
  return parts.length ? parts.join(", ") : "변화 없음";
}
