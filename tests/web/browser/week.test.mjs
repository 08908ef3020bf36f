// Time and failure: the weekly reset on a test clock (on load and while open), a failed save shown
// with the server's text and retried, the deva catalogue edited and reordered, and the editing row
// (growth values, removal with undo).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startZerin, launchBrowser, openPage, waitSaved } from "../support/zerin.mjs";
import { rosterDocument } from "../support/roster.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

async function withHost(fn) {
  const host = await startZerin();
  try {
    await fn(host);
  } finally {
    await host.stop();
  }
}

const COUNTER_FIELDS = ["expeditionUsed", "transcendenceUsed", "sanctuary1Used", "sanctuary2Used", "sanctuary3Used", "corridorLowerUsed", "corridorMiddleUsed"];
const usedRuns = (doc) => doc.characters.reduce((n, c) => n + COUNTER_FIELDS.reduce((m, f) => m + c.weekly[f], 0) + Object.keys(c.weekly.devaPass).length, 0);

// Wednesday 05:00 in Korea is Tuesday 20:00 UTC.
const LAST_WEEK = "2026-12-08T20:00:00.000Z";
const THIS_WEEK = "2026-12-15T20:00:00.000Z";

const resetCases = [
  { name: "while the page is open", opensAt: "2026-12-15T19:58:00Z", cleared: false, forward: "03:00" },
  { name: "on load after the moment passed, the page not opened that week", opensAt: "2026-12-18T09:00:00Z", cleared: true },
];

for (const c of resetCases) {
  test(`the weekly reset starts every character over ${c.name}`, () =>
    withHost(async (host) => {
      await host.seed(rosterDocument(20, { weeklyResetAt: LAST_WEEK }));
      const used = usedRuns(await host.disk());
      assert.ok(used > 0);
      const page = await openPage(browser, host, { beforeLoad: (p) => p.clock.install({ time: new Date(c.opensAt) }) });
      if (!c.cleared) {
        await page.waitForTimeout(600);
        assert.equal(usedRuns(await host.disk()), used, "nothing cleared before the moment");
        await page.clock.fastForward(c.forward);
      }
      await page.locator(".notice").getByText("주간 기록을 0으로").waitFor();
      await waitSaved(page);
      const doc = await host.disk();
      assert.equal(usedRuns(doc), 0);
      assert.equal(doc.weeklyResetAt, THIS_WEEK);
      assert.equal(doc.characters[3].base, rosterDocument(20).characters[3].base, "ode energy is not weekly");
      assert.equal(await page.locator('#characterRows tr[data-character-id="c-02"] [data-counter="expedition"] small').textContent(), "0/7");
    }));
}

test("a failed save says what happened in Korean with the server's text behind 자세히, and retrying saves the last change", () =>
  withHost(async (host) => {
    await host.seed(rosterDocument(3));
    const page = await openPage(browser, host);
    await waitSaved(page);
    let refuse = true;
    let refused = 0;
    await page.route("**/api/state", (route) => {
      if (!(refuse && route.request().method() === "POST")) return route.continue();
      refused++;
      return route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"write state: no space left on device","message":"write state: no space left on device"}\n' });
    });
    const counter = page.locator('#characterRows tr[data-character-id="c-03"] [data-counter="expedition"]');
    await counter.click();
    await page.locator('#saveState[data-state="failed"]').waitFor();
    const failure = page.locator("#saveError");
    await failure.getByText("디스크 공간이 부족해 저장하지 못했습니다.", { exact: false }).waitFor();
    assert.equal(await failure.locator("code").isVisible(), false, "the detail waits behind 자세히");
    await failure.getByText("자세히").click();
    assert.equal(await failure.locator("code").textContent(), "write state: no space left on device");
    await counter.click();
    // The second change's own save fails too (the state shows "failed" again only after it).
    while (refused < 2) await page.waitForTimeout(50);
    await page.locator('#saveState[data-state="failed"]').waitFor();
    refuse = false;
    await page.locator("#saveRetry").click();
    await waitSaved(page);
    assert.equal((await host.disk()).characters[2].weekly.expeditionUsed, 2 + 2);
  }));

test("the deva catalogue is edited and reordered in settings, and saved", () =>
  withHost(async (host) => {
    const page = await openPage(browser, host);
    await page.getByRole("button", { name: "설정" }).click();
    const rows = page.locator("#devaPassCatalogRows tr");
    await page.locator("#devaNewName").fill("주간 레이드");
    await page.getByRole("button", { name: "항목 추가" }).click();
    await rows.nth(0).locator("input").fill("주간 임무 (전체)");
    await rows.nth(0).locator("input").press("Enter");
    page.once("dialog", (d) => d.accept());
    await rows.nth(1).getByRole("button", { name: "주간 보상 받기 지우기" }).click();
    await waitSaved(page);
    let catalog = (await host.disk()).devaPassCatalog;
    assert.deepEqual(catalog.map((e) => e.name), ["주간 임무 (전체)", "패스 단계 보상", "주간 레이드"]);

    await rows.nth(2).locator(".deva-drag-handle").dragTo(rows.nth(0), { targetPosition: { x: 10, y: 2 } });
    await waitSaved(page);
    catalog = (await host.disk()).devaPassCatalog;
    assert.deepEqual(catalog.map((e) => e.name), ["주간 레이드", "주간 임무 (전체)", "패스 단계 보상"]);
    assert.deepEqual(await rows.evaluateAll((rs) => rs.map((r) => r.dataset.devaCatalogId)), catalog.map((e) => e.id));
  }));

test("the editing row changes growth values into the history, and a removal can be undone", () =>
  withHost(async (host) => {
    await host.seed(rosterDocument(4));
    const page = await openPage(browser, host);
    const name = page.locator('#characterRows tr[data-character-id="c-02"] .name-btn');
    await name.click();
    const editor = page.locator('tr[data-editor-for="c-02"]');
    await editor.locator('input[data-field="itemLevel"]').fill("1,750");
    await editor.locator('input[data-field="itemLevel"]').press("Enter");
    await editor.locator('input[data-field="base"]').fill("abc");
    await editor.locator('input[data-field="base"]').press("Tab");
    await editor.locator("#err-base").getByText('기본 에너지: "abc"은(는) 숫자가 아닙니다.').waitFor();
    assert.equal(await editor.locator('input[data-field="base"]').getAttribute("aria-invalid"), "true");
    await waitSaved(page);
    let doc = await host.disk();
    assert.equal(doc.characters[1].itemLevel, 1750);
    assert.equal(doc.growthHistory["c-02"].at(-1).itemLevel, 1750);

    await editor.getByRole("button", { name: "삭제" }).click();
    await waitSaved(page);
    assert.deepEqual((await host.disk()).characters.map((c) => c.id), ["c-01", "c-03", "c-04"]);
    await page.locator(".notice").getByRole("button", { name: "되돌리기" }).click();
    await waitSaved(page);
    doc = await host.disk();
    assert.deepEqual(doc.characters.map((c) => c.id), ["c-01", "c-02", "c-03", "c-04"]);
    assert.equal(doc.characters[1].itemLevel, 1750);
  }));
