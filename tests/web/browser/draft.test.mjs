// Nothing typed is lost: the first-start rows and an open editor's fields survive the exit button,
// POST /api/exit from outside and a reload, because they are kept in the document as a draft; the
// page asks nothing when nothing would be lost, and a draft that is taken leaves the document.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startZerin, launchBrowser, openPage, waitSaved } from "../support/zerin.mjs";
import { rosterDocument } from "../support/roster.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

// The program started again on the same data root, and the page opened on it.
async function restart(host) {
  await host.kill();
  const again = await startZerin({ dataRoot: host.dataRoot });
  return { host: again, page: await openPage(browser, again) };
}

const typedRows = (page) =>
  page.locator("#onboardingCharacterRows tr").evaluateAll((rows) =>
    rows.map((r) => [r.querySelector(".ob-name").value, r.querySelector(".ob-server").value]));

test("the first-start rows survive the exit button, a restart and a reload", async () => {
  let host = await startZerin();
  try {
    let page = await openPage(browser, host);
    const rows = page.locator("#onboardingCharacterRows tr");
    await rows.nth(0).locator(".ob-name").fill("달빛검객");
    await rows.nth(0).locator(".ob-server").selectOption("시엘");
    await rows.nth(1).locator(".ob-name").fill("은하수");
    await waitSaved(page);
    await page.locator("#exitBtn").click();
    await page.getByText("프로그램이 종료되었습니다").waitFor();
    const disk = await host.disk();
    assert.deepEqual(disk.characters, [], "nothing is taken as a character before it is saved");
    assert.deepEqual(disk.draft.onboarding.rows.slice(0, 2).map((r) => r.name), ["달빛검객", "은하수"]);

    ({ host, page } = await restart(host));
    assert.deepEqual((await typedRows(page)).slice(0, 3), [["달빛검객", "시엘"], ["은하수", ""], ["", ""]]);

    // A reload with everything saved asks nothing and loses nothing.
    const dialogs = [];
    page.on("dialog", (d) => {
      dialogs.push(d.type());
      d.dismiss();
    });
    await page.reload();
    await page.waitForFunction(() => window.__ZERIN_UI_READY === true);
    assert.deepEqual((await typedRows(page)).slice(0, 2), [["달빛검객", "시엘"], ["은하수", ""]]);
    assert.deepEqual(dialogs, []);

    // Saved as characters, the draft goes.
    await page.locator("#onboardingCharacterRows tr").nth(1).locator(".ob-server").selectOption("시엘");
    await page.locator("#onboardingSave").click();
    await waitSaved(page);
    const saved = await host.disk();
    assert.deepEqual(saved.characters.map((c) => c.name), ["달빛검객", "은하수"]);
    assert.equal("draft" in saved, false);
  } finally {
    await host.stop();
  }
});

test("an open editor's untaken text survives POST /api/exit and comes back in its field", async () => {
  let host = await startZerin();
  try {
    await host.seed(rosterDocument(3));
    let page = await openPage(browser, host);
    await page.locator('#characterRows tr[data-character-id="c-02"] .name-btn').click();
    const level = () => page.locator('tr[data-editor-for="c-02"] input[data-field="level"]');
    await level().fill("52");
    await waitSaved(page);
    await fetch(new URL("api/exit", host.url), { method: "POST" });

    ({ host, page } = await restart(host));
    assert.equal(await level().inputValue(), "52", "the editor is open again with the typed text");
    assert.equal((await host.disk()).characters[1].level, 44, "not taken until the field is left");
    await level().press("Enter");
    await waitSaved(page);
    const disk = await host.disk();
    assert.equal(disk.characters[1].level, 52);
    assert.equal("draft" in disk, false);
    assert.deepEqual(page.errors, []);
  } finally {
    await host.stop();
  }
});
