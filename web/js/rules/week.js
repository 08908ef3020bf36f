// Weekly reset moments. A rule names a weekday (0 Sunday … 6 Saturday), an hour and a minute in a
// fixed offset from UTC (Korean time by default); the moments are absolute times in milliseconds.

const DAY = 86400000;
export const WEEK = 7 * DAY;

export const DEFAULT_RESET_RULE = Object.freeze({ weekday: 3, hour: 5, minute: 0, utcOffsetMinutes: 540 });

export const WEEKDAY_NAMES = ["일요일", "월요일", "화요일", "수요일", "목요일", "금요일", "토요일"];

function clampInt(value, lo, hi, fallback) {
  const n = Number(value);
  if (!Number.isInteger(n) || n < lo || n > hi) return fallback;
  return n;
}

// The rule with every field in range; fields that are missing or out of range take the default.
export function normalizeRule(rule = {}) {
  const d = DEFAULT_RESET_RULE;
  return {
    weekday: clampInt(rule.weekday, 0, 6, d.weekday),
    hour: clampInt(rule.hour, 0, 23, d.hour),
    minute: clampInt(rule.minute, 0, 59, d.minute),
    utcOffsetMinutes: clampInt(rule.utcOffsetMinutes, -720, 840, d.utcOffsetMinutes),
  };
}

// The latest reset moment at or before `nowMs`.
export function lastResetMoment(nowMs, rule) {
  const r = normalizeRule(rule);
  const offset = r.utcOffsetMinutes * 60000;
  const local = new Date(nowMs + offset);
  const daysBack = (local.getUTCDay() - r.weekday + 7) % 7;
  let moment =
    Date.UTC(local.getUTCFullYear(), local.getUTCMonth(), local.getUTCDate() - daysBack) +
    (r.hour * 60 + r.minute) * 60000;
  if (moment > nowMs + offset) moment -= WEEK;
  return moment - offset;
}

export function nextResetMoment(nowMs, rule) {
  return lastResetMoment(nowMs, rule) + WEEK;
}

// The latest daily moment at or before `nowMs`: `hour`:`minute` in the fixed offset
// `utcOffsetMinutes` (the weekly rule's, so a day and a week start in the same zone).
export function lastDailyMoment(nowMs, { hour, minute }, utcOffsetMinutes) {
  const offset = utcOffsetMinutes * 60000;
  const local = new Date(nowMs + offset);
  let moment = Date.UTC(local.getUTCFullYear(), local.getUTCMonth(), local.getUTCDate()) + (hour * 60 + minute) * 60000;
  if (moment > nowMs + offset) moment -= DAY;
  return moment - offset;
}

// What the page must do about the weekly counters at `nowMs`, given the moment it last recorded
// (an ISO text, or nothing for a document that never recorded one):
//   { clear: true, moment }  a reset moment has passed since: start the week over and record it;
//   { clear: false, moment } nothing recorded yet: record the moment, keep the counters (they may
//                            be this week's, and nothing the user entered is thrown away);
//   null                     up to date.
export function resetDue(recordedAt, nowMs, rule) {
  return dueSince(recordedAt, lastResetMoment(nowMs, rule));
}

// The same answer for any latest `moment` (a daily one, say).
export function dueSince(recordedAt, moment) {
  const recorded = typeof recordedAt === "string" ? Date.parse(recordedAt) : NaN;
  if (!Number.isFinite(recorded)) return { clear: false, moment };
  if (recorded < moment) return { clear: true, moment };
  return null;
}

// "2일 3시간 5분" style text for a duration; "1분 미만" below a minute.
export function formatDuration(ms) {
  const minutes = Math.floor(Math.max(0, ms) / 60000);
  if (minutes < 1) return "1분 미만";
  const d = Math.floor(minutes / 1440);
  const h = Math.floor((minutes % 1440) / 60);
  const m = minutes % 60;
  const parts = [];
  if (d) parts.push(`${d}일`);
  if (h) parts.push(`${h}시간`);
  if (m || parts.length === 0) parts.push(`${m}분`);
  return parts.join(" ");
}

// "수요일 05:00 (UTC+9)" style text for a rule.
export function describeRule(rule) {
  const r = normalizeRule(rule);
  const pad = (n) => String(n).padStart(2, "0");
  const off = r.utcOffsetMinutes;
  const sign = off < 0 ? "-" : "+";
  const abs = Math.abs(off);
  const zone = `UTC${sign}${Math.floor(abs / 60)}${abs % 60 ? ":" + pad(abs % 60) : ""}`;
  return `${WEEKDAY_NAMES[r.weekday]} ${pad(r.hour)}:${pad(r.minute)} (${zone})`;
}
