// Combat power is kept in thousands; what a player types in either form lands there, and what is
// not a combat power is refused rather than stored as something else.
import { test } from "node:test";
import assert from "node:assert/strict";
import { parsePowerInput, showPower } from "../../../web/js/views/format.js";

test("typed combat power is read in thousands", () => {
  const cases = [
    ["123.4K", 123.4], ["123.4k", 123.4], [" 98 K", 98], ["1,234.5K", 1234.5],
    ["123,400", 123.4], ["123400", 123.4], ["1234567", 1234.567],
    ["123.4", 123.4], ["", undefined],
    ["abc", null], ["-5", null], ["1e3", null], ["12K3", null], ["K", null],
  ];
  for (const [text, want] of cases) assert.equal(parsePowerInput(text), want, JSON.stringify(text));
});

test("combat power is shown the way the official page writes it", () => {
  assert.deepEqual([showPower(123.4), showPower(1234.56), showPower(0), showPower(undefined)], ["123.4K", "1,234.6K", "0K", ""]);
});
