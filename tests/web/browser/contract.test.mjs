// The page contract the host's validation run relies on, checked the way that run reads it, on a
// first start and on a full roster; and the exit button, in a browser and in the native window.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startZerin, launchBrowser, openPage, waitSaved } from "../support/zerin.mjs";
import { rosterDocument } from "../support/roster.mjs";
import { contractChecks, busTwoColumn, devaDrag, character64 } from "../support/contract.mjs";
import { GUIDE_EXCLUDED_PHRASES } from "../../../web/js/guide_text.js";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const cases = [
  { name: "first start", doc: null },
  { name: "64 characters", doc: rosterDocument(64) },
];

for (const c of cases) {
  test(`the page contract holds: ${c.name}`, async () => {
    const host = await startZerin();
    try {
      if (c.doc) await host.seed(c.doc);
      const page = await openPage(browser, host);
      const checks = await page.evaluate(contractChecks, [...GUIDE_EXCLUDED_PHRASES]);
      assert.deepEqual(checks, Object.fromEntries(Object.keys(checks).map((k) => [k, true])));
      for (const name of ["setView", "reloadDataFromServer", "zerinRenderDevaCatalog", "zerinSaveDevaCatalog",
        "zerinR4RenderOnboardingRows", "zerinR5EnsureMainColumn"]) {
        assert.equal(await page.evaluate((n) => typeof window[n], name), "function", name);
      }

      await page.evaluate(() => setView("bus"));
      await page.waitForFunction(busTwoColumn);  // laid out in two columns

      // The catalogue: last row moved before the first, saved, and saved in that order.
      await page.evaluate(() => setView("settings"));
      await page.evaluate(() => zerinRenderDevaCatalog());
      assert.equal(await page.evaluate(devaDrag), true, "catalogue rows draggable");
      const order = await page.evaluate(async () => {
        const rows = () => [...document.querySelectorAll("[data-deva-catalog-id]")];
        const before = rows()[0].dataset.devaCatalogId;
        rows()[0].parentElement.insertBefore(rows().at(-1), rows()[0]);
        await zerinSaveDevaCatalog();
        return { before, after: rows().map((r) => r.dataset.devaCatalogId) };
      });
      assert.notEqual(order.after[0], order.before);
      assert.deepEqual((await host.disk()).devaPassCatalog.map((e) => e.id), order.after);

      await page.evaluate(() => {
        zerinR4RenderOnboardingRows(12);
        zerinR5EnsureMainColumn();
      });
      assert.equal(await page.evaluate(character64), true, "onboarding rows and the cap");
      await page.evaluate(() => setView("bus"));
      await page.waitForFunction(busTwoColumn);  // laid out in two columns

      assert.equal(await page.evaluate(() => reloadDataFromServer()), true);
      assert.equal(await page.evaluate(() => window.__ZERIN_UI_READY), true);
      assert.deepEqual(page.errors, []);
    } finally {
      await host.stop();
    }
  });
}

test("the guide opens on its first tab and switches tabs", async () => {
  const host = await startZerin();
  try {
    const page = await openPage(browser, host);
    await page.getByRole("button", { name: "사용 설명서" }).click();
    const dialog = page.locator("#r5GuideModal");
    await dialog.getByText("처음 실행하면").waitFor();
    await dialog.locator('[data-r5-guide-tab="bus"]').click();
    await dialog.getByText("버스 기록 10칸").waitFor();
    const shown = await dialog.evaluate((d) => d.innerText);
    assert.ok(!shown.includes("처음 실행하면"), "one tab shown at a time");
    await page.keyboard.press("Escape");
    assert.equal(await dialog.evaluate((d) => d.open), false);
  } finally {
    await host.stop();
  }
});

test("the exit button saves, ends the program and says so", async () => {
  const host = await startZerin();
  try {
    await host.seed(rosterDocument(3));
    const page = await openPage(browser, host);
    await page.locator('#characterRows tr[data-character-id="c-01"] [data-counter="expedition"]').click();
    await page.locator("#exitBtn").click();
    await page.getByText("프로그램이 종료되었습니다").waitFor();
    // The change made just before was saved first, and the server has stopped.
    assert.equal((await host.disk()).characters[0].weekly.expeditionUsed, 1);
    await assert.rejects(fetch(new URL("api/state", host.url)));
  } finally {
    await host.stop();
  }
});

test("in the native window the exit button asks the window to close", async () => {
  const host = await startZerin();
  try {
    const page = await openPage(browser, host, {
      beforeLoad: (p) => p.addInitScript(() => {
        window.__nativeExits = 0;
        window.zerinNativeExit = async () => ++window.__nativeExits > 0;
      }),
    });
    await waitSaved(page);
    const exits = [];
    page.on("request", (r) => r.url().endsWith("/api/exit") && exits.push(r.url()));
    await page.locator("#exitBtn").click();
    await page.getByText("프로그램이 종료되었습니다").waitFor();
    assert.equal(await page.evaluate(() => window.__nativeExits), 1);
    assert.deepEqual(exits, []);
    assert.ok((await fetch(new URL("api/state", host.url))).ok, "the server is the window's to stop");
  } finally {
    await host.stop();
  }
});

test("a document that cannot be read shows its reason and never signals readiness", async () => {
  const host = await startZerin();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.route("**/api/state", (route) =>
      route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"read state: permission denied","message":"read state: permission denied"}\n' }));
    await page.goto(host.url);
    await page.locator("#fatalText").getByText("read state: permission denied").waitFor();
    assert.notEqual(await page.evaluate(() => window.__ZERIN_UI_READY), true);
    await context.close();
  } finally {
    await host.stop();
  }
});
