// The page contract the host's validation run relies on, checked by that run's own script
// (cmd/zerin/validation/validation.js, loaded into the page), on a first start and on a full
// roster; and the exit button, in a browser and in the native window.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startZerin, launchBrowser, openPage, waitSaved, waitUntil, SOURCE_DIR } from "../support/zerin.mjs";
import { rosterDocument } from "../support/roster.mjs";

const VALIDATION_SCRIPT = join(SOURCE_DIR, "cmd/zerin/validation/validation.js");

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
      // The document and the reference data are preloaded by the page and read once at its start.
      const reads = [];
      const page = await openPage(browser, host, {
        beforeLoad: (p) => p.on("request", (r) => r.method() === "GET" && r.url().includes("/api/") && reads.push(new URL(r.url()).pathname)),
      });
      assert.deepEqual(reads.sort(), ["/api/reference", "/api/state"]);
      for (const name of ["setView", "reloadDataFromServer", "zerinRenderDevaCatalog", "zerinSaveDevaCatalog",
        "zerinR4RenderOnboardingRows", "zerinR5EnsureMainColumn"]) {
        assert.equal(await page.evaluate((n) => typeof window[n], name), "function", name);
      }

      // The hidden views come after the shown one, by themselves.
      await waitUntil(() => page.evaluate(() => ["corridor", "bus", "growth", "weeks", "settings"].every((v) => document.getElementById(`view-${v}`)?.hidden)),
        "every hidden view drawn");

      await page.addScriptTag({ path: VALIDATION_SCRIPT });
      const catalogue = () => page.evaluate(() => [...document.querySelectorAll("[data-deva-catalog-id]")].map((r) => r.dataset.devaCatalogId));
      await page.evaluate(async () => {
        setView("settings");
        await zerinRenderDevaCatalog();
      });
      const before = await catalogue();
      assert.ok(before.length > 1, "a catalogue to reorder");
      const checks = await page.evaluate(() => window.__ZERIN_CONTRACT.checks());
      assert.deepEqual(checks, Object.fromEntries(Object.keys(checks).map((k) => [k, true])));
      assert.deepEqual(Object.keys(checks).sort(), ["bus", "bus10", "busTwoColumn", "character64", "corridor", "devaDrag",
        "devaDynamic", "exitButton", "manualButton", "manualSafe", "refreshNotice"]);
      // The catalogue's last row went before the first, and that order is what was saved.
      await page.evaluate(() => setView("settings"));
      const after = await catalogue();
      assert.equal(after[0], before.at(-1));
      assert.deepEqual((await host.disk()).devaPassCatalog.map((e) => e.id), after);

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
    // The change made just before was saved first, and the server stops: the host answers the
    // exit before it shuts down, so the page may say so a moment before the port is closed.
    assert.equal((await host.disk()).characters[0].weekly.expeditionUsed, 1);
    await waitUntil(() => fetch(new URL("api/state", host.url)).then(() => false, () => true), "the server stopped");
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
