// Combat power is shown the way the official page writes it, in thousands.
import { test } from "node:test";
import assert from "node:assert/strict";
import { showPower } from "../../../web/js/views/format.js";

test("combat power is shown the way the official page writes it", () => {
  assert.deepEqual([showPower(123.4), showPower(1234.56), showPower(0), showPower(undefined)], ["123.4K", "1,234.6K", "0K", ""]);
});
