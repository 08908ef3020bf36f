// The guide promises only what the page does: no text holds an excluded phrase, and the tabs are
// the topics in their fixed order.
import { test } from "node:test";
import assert from "node:assert/strict";
import { GUIDE_TABS, GUIDE_EXCLUDED_PHRASES } from "../../../web/js/guide_text.js";

test("the guide's tabs in order", () => {
  assert.equal(GUIDE_TABS.map((t) => t.id).join(","), "start,ode,weekly,deva,content,bus,growth");
});

test("no guide text makes an excluded promise", () => {
  assert.ok(GUIDE_EXCLUDED_PHRASES.includes("백업·복원") && GUIDE_EXCLUDED_PHRASES.includes("매일 사용"));
  for (const tab of GUIDE_TABS) {
    for (const text of [tab.label, ...tab.paragraphs]) {
      for (const phrase of GUIDE_EXCLUDED_PHRASES) assert.ok(!text.includes(phrase), `${tab.id}: "${phrase}" in ${text}`);
    }
  }
});
