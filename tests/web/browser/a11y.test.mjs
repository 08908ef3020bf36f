// axe-core in the real page, in the light and the dark theme: every view (own tasks in the table
// and in settings, the past weeks), the editing row, the first-start rows, the guide with each of
// its tabs, a failure with its details, and the narrow layout; no serious or critical finding
// anywhere, contrast included.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { withHost, launchBrowser, openPage, waitSaved } from "../support/zerin.mjs";
import { rosterDocument, withOwnTasks, pastWeeks } from "../support/roster.mjs";
import { seriousFindings } from "../support/axe.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

async function expectCleanIn(page, where) {
  assert.deepEqual(await seriousFindings(page), [], where);
}

for (const theme of ["light", "dark"]) test(`every view and the guide have no serious or critical accessibility finding: ${theme}`, () =>
  withHost(async (host) => {
    const doc = withOwnTasks(rosterDocument(20, { historyDays: 30 }));
    doc.weekHistory = pastWeeks(doc, 4, "2026-12-15T20:00:00.000Z");
    doc.settings = { theme };
    await host.seed(doc);
    const page = await openPage(browser, host);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
    const expectClean = (p, where) => expectCleanIn(p, `${theme}: ${where}`);
    await expectClean(page, "characters");
    assert.equal(await page.locator("h1:visible").count(), 1, "one level-one heading");
    // A counter's name holds its visible text.
    const counter = page.locator('#characterRows tr[data-character-id="c-02"] [data-counter="expedition"]');
    const [name, shown] = await counter.evaluate((b) => [b.textContent.replace(/\s+/g, " ").trim(), b.innerText.replace(/\s+/g, "")]);
    assert.ok(name.replace(/\s+/g, "").includes(shown), `${name} holds ${shown}`);

    await page.locator('#characterRows tr[data-character-id="c-02"] .name-btn').click();
    await page.locator('tr[data-editor-for="c-02"] input[data-field="level"]').fill("1.5");
    await page.locator('tr[data-editor-for="c-02"] input[data-field="level"]').press("Tab");
    await page.locator("#err-level").waitFor();
    await expectClean(page, "the editing row with a refused field");
    await page.locator("#addCharacterBtn").click();
    await expectClean(page, "the rows for new characters");

    for (const view of ["corridor", "bus", "growth", "weeks", "settings"]) {
      await page.evaluate((v) => setView(v), view);
      if (view === "settings") await page.locator("#backupList tr.empty").getByText("백업이 없습니다.").waitFor();
      if (view === "growth") await page.locator("#growthChart canvas").waitFor();
      await expectClean(page, view);
    }

    await page.locator("#guideBtn").click();
    for (const tab of await page.locator("#r5GuideModal [role=tab]").all()) {
      await tab.click();
      await expectClean(page, `guide: ${await tab.textContent()}`);
    }
    await page.keyboard.press("Escape");

    // A failed save with its detail opened.
    await page.evaluate(() => setView("characters"));
    await page.route("**/api/state", (route) => route.request().method() === "POST"
      ? route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"write temporary state: No space left on device"}' })
      : route.continue());
    await page.locator('#characterRows tr[data-character-id="c-03"] [data-counter="expedition"]').click();
    await page.locator("#saveError").getByText("자세히").click();
    await expectClean(page, "a failed save");
    await page.unroute("**/api/state");
    await page.locator("#saveRetry").click();
    await waitSaved(page);

    await page.setViewportSize({ width: 480, height: 900 });
    await expectClean(page, "characters at 480 wide");
    assert.deepEqual(page.errors, []);
  }));
