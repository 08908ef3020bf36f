// Weekly reset moments around the boundaries that matter: the moment itself, the day the Korean
// date differs from the UTC date, a rule in another offset.
import { test } from "node:test";
import assert from "node:assert/strict";
import { lastResetMoment, nextResetMoment, resetDue, formatDuration, DEFAULT_RESET_RULE } from "../../../web/js/rules/week.js";

const KST = DEFAULT_RESET_RULE; // Wednesday 05:00, UTC+9
const at = (iso) => Date.parse(iso);

test("the reset moments around a time: the latest at or before it, and the next after it", () => {
  const sunday = { weekday: 0, hour: 0, minute: 0, utcOffsetMinutes: 0 };
  const thursday = { weekday: 4, hour: 21, minute: 30, utcOffsetMinutes: 480 };
  const cases = [
    // now (UTC)               rule      latest moment (UTC)     next moment (UTC)
    ["2026-12-15T20:00:00Z", KST, "2026-12-15T20:00:00Z", "2026-12-22T20:00:00Z"], // Wed 05:00 KST exactly
    ["2026-12-15T19:59:59.999Z", KST, "2026-12-08T20:00:00Z", "2026-12-15T20:00:00Z"], // a moment before
    ["2026-12-15T21:00:00Z", KST, "2026-12-15T20:00:00Z", "2026-12-22T20:00:00Z"], // Wed 06:00 KST, UTC Tuesday
    ["2026-12-14T10:00:00Z", KST, "2026-12-08T20:00:00Z", "2026-12-15T20:00:00Z"], // Monday
    ["2026-12-22T19:00:00Z", KST, "2026-12-15T20:00:00Z", "2026-12-22T20:00:00Z"], // next Wed 04:00 KST
    ["2026-12-31T12:00:00Z", KST, "2026-12-29T20:00:00Z", "2027-01-05T20:00:00Z"], // across the new year
    ["2027-03-01T00:00:00Z", KST, "2027-02-23T20:00:00Z", "2027-03-02T20:00:00Z"], // across the end of February
    ["2026-12-20T00:30:00Z", sunday, "2026-12-20T00:00:00Z", "2026-12-27T00:00:00Z"],
    ["2026-12-19T23:59:00Z", sunday, "2026-12-13T00:00:00Z", "2026-12-20T00:00:00Z"],
    ["2026-12-17T13:30:00Z", thursday, "2026-12-17T13:30:00Z", "2026-12-24T13:30:00Z"],
  ];
  const iso = (ms) => new Date(ms).toISOString();
  for (const [now, rule, latest, next] of cases) {
    const what = `${now} ${JSON.stringify(rule)}`;
    assert.equal(iso(lastResetMoment(at(now), rule)), iso(at(latest)), what);
    assert.equal(iso(nextResetMoment(at(now), rule)), iso(at(next)), what);
  }
});

test("what a recorded moment asks for", () => {
  const now = at("2026-12-16T03:00:00Z"); // Wed 12:00 KST; the last moment is 2026-12-15T20:00Z
  const moment = at("2026-12-15T20:00:00Z");
  const cases = [
    [undefined, { clear: false, moment }], // never recorded: record, keep the counters
    ["not a time", { clear: false, moment }],
    ["2026-12-08T20:00:00.000Z", { clear: true, moment }], // last week's moment: start over
    ["2026-12-15T20:00:00.000Z", null], // this week's: nothing to do
    ["2026-12-16T01:00:00.000Z", null], // recorded later in the week (a changed rule): nothing
  ];
  for (const [recorded, expected] of cases) assert.deepEqual(resetDue(recorded, now, KST), expected, String(recorded));
});

test("durations read as days, hours and minutes", () => {
  const m = 60000;
  const cases = [[30000, "1분 미만"], [5 * m, "5분"], [60 * m, "1시간"], [(26 * 60 + 3) * m, "1일 2시간 3분"], [2 * 1440 * m, "2일"]];
  for (const [ms, text] of cases) assert.equal(formatDuration(ms), text);
});
