// The roster in a real browser against a real host: onboarding to a saved roster, counting runs
// (one save per burst, the document on disk), reordering by drag, the 64-character cap, and a
// document's unknown members and exact numbers surviving the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startZerin, launchBrowser, openPage, waitSaved } from "../support/zerin.mjs";
import { rosterDocument, character, finishedWeek } from "../support/roster.mjs";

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

const row = (page, id) => page.locator(`#characterRows tr[data-character-id="${id}"]`);

test("onboarding makes a saved roster with one main character", () =>
  withHost(async (host) => {
    const page = await openPage(browser, host);
    const rows = page.locator("#onboardingCharacterRows tr");
    const entries = [["하늘", "시엘", "검성"], ["바다", "네자칸", "궁성"], ["구름", "시엘", ""]];
    for (const [i, [name, server, job]] of entries.entries()) {
      await rows.nth(i).locator(".ob-name").fill(name);
      await rows.nth(i).locator(".ob-server").selectOption(server);
      if (job) await rows.nth(i).locator(".ob-job").selectOption(job);
    }
    await rows.nth(1).locator(".ob-main").check();
    await page.locator("#onboardingSave").click();
    await waitSaved(page);
    const doc = await host.disk();
    assert.equal(doc.schemaVersion, 33);
    assert.deepEqual(doc.characters.map((c) => [c.name, c.server, c.job, c.main]),
      [["하늘", "시엘", "검성", false], ["바다", "네자칸", "궁성", true], ["구름", "시엘", "", false]]);
    assert.deepEqual(doc.characters[0].weekly, {
      corridorLowerUsed: 0, corridorMiddleUsed: 0, devaPass: {}, expeditionUsed: 0, sanctuary1Used: 0,
      sanctuary2Used: 0, sanctuary3Used: 0, transcendenceUsed: 0,
    });
    assert.equal(await page.locator("#characterRows tr.char-row").count(), 3);
    assert.ok(await page.locator("#onboardingPanel").isHidden());

    // The same name on the same server is refused before it reaches the server.
    await page.locator("#addCharacterBtn").click();
    await rows.nth(0).locator(".ob-name").fill(" 하늘 ");
    await rows.nth(0).locator(".ob-server").selectOption("시엘");
    await page.locator("#onboardingSave").click();
    await page.locator("#onboardingError").getByText("시엘 서버에 하늘 캐릭터가 이미 있습니다.").waitFor();
    assert.equal((await host.disk()).characters.length, 3);
  }));

test("counting runs: a burst is one save, and the document on disk follows", () =>
  withHost(async (host) => {
    await host.seed(rosterDocument(20));
    const page = await openPage(browser, host);
    await waitSaved(page);
    const posts = [];
    page.on("request", (r) => r.method() === "POST" && r.url().endsWith("/api/state") && posts.push(r));
    const expedition = row(page, "c-02").locator('[data-counter="expedition"]');
    const before = character(1).weekly.expeditionUsed;
    // The three clicks go in one task: driven one by one from here, a slow machine can space them
    // further apart than the save's debounce, and then they rightly are three saves.
    await expedition.evaluate((button) => {
      for (let i = 0; i < 3; i++) button.click();
    });
    await waitSaved(page);
    assert.equal(posts.length, 1, "three quick clicks, one save");
    assert.equal((await host.disk()).characters[1].weekly.expeditionUsed, before + 3);

    // Keys and the right button take runs back; a counter stops at its limit.
    await expedition.focus();
    await page.keyboard.press("-");
    await expedition.click({ button: "right" });
    const lower = row(page, "c-02").locator('[data-counter="corridorLower"]');
    for (let i = 0; i < 3; i++) await lower.press("Enter");
    await waitSaved(page);
    const weekly = (await host.disk()).characters[1].weekly;
    assert.equal(weekly.expeditionUsed, before + 1);
    assert.equal(weekly.corridorLowerUsed, 1, "the lower floor's limit is 1");
    assert.equal(await lower.locator("b").textContent(), "0");
  }));

test("combat power typed as the game shows it is kept in thousands and shown with K", () =>
  withHost(async (host) => {
    await host.seed(rosterDocument(2));
    const page = await openPage(browser, host);
    await row(page, "c-02").locator(".name-btn").click();
    const field = page.locator('.editor-row input[data-field="combatPower"]');
    assert.equal(await field.inputValue(), "121.65K");
    await field.fill("130,500");
    await field.press("Enter");
    await waitSaved(page);
    assert.equal((await host.disk()).characters[1].combatPower, 130.5);
    assert.equal(await field.inputValue(), "130.5K");
    assert.equal(await row(page, "c-02").locator("td.num").nth(2).textContent(), "130.5K");
  }));

test("a dragged row lands where it is dropped, on screen and on disk", () =>
  withHost(async (host) => {
    await host.seed(rosterDocument(5));
    const page = await openPage(browser, host);
    await row(page, "c-01").locator(".drag-handle").dragTo(row(page, "c-04"));
    await waitSaved(page);
    const order = ["c-02", "c-03", "c-04", "c-01", "c-05"];
    assert.deepEqual((await host.disk()).characters.map((c) => c.id), order);
    assert.deepEqual(await page.locator("#characterRows tr.char-row").evaluateAll((rs) => rs.map((r) => r.dataset.characterId)), order);

    // And by keyboard on the handle.
    await row(page, "c-05").locator(".drag-handle").press("Alt+ArrowUp");
    await waitSaved(page);
    assert.deepEqual((await host.disk()).characters.map((c) => c.id), ["c-02", "c-03", "c-04", "c-05", "c-01"]);
  }));

test("64 characters are accepted and the 65th is refused with the cap message", () =>
  withHost(async (host) => {
    await host.seed(rosterDocument(62));
    const page = await openPage(browser, host);
    await page.locator("#addCharacterBtn").click();
    await page.evaluate(() => zerinR4RenderOnboardingRows(3));
    const rows = page.locator("#onboardingCharacterRows tr");
    for (let i = 0; i < 3; i++) {
      await rows.nth(i).locator(".ob-name").fill(`새캐릭${i}`);
      await rows.nth(i).locator(".ob-server").selectOption("시엘");
    }
    await page.locator("#onboardingSave").click();
    await page.locator("#onboardingError").getByText("캐릭터는 최대 64명까지 저장할 수 있습니다").waitFor();
    assert.equal((await host.disk())?.characters?.length ?? 62, 62);

    await rows.nth(2).getByRole("button", { name: "3번 줄 지우기" }).click();
    await page.locator("#onboardingSave").click();
    await waitSaved(page);
    assert.equal((await host.disk()).characters.length, 64);
    assert.equal(await page.locator("#characterRows tr.char-row").count(), 64);

    await page.locator("#addCharacterBtn").click();
    await page.locator(".notice").getByText("캐릭터는 최대 64명까지 저장할 수 있습니다").waitFor();
    assert.ok(await page.locator("#onboardingPanel").isHidden());
  }));

test("members the page does not know, and numbers' text, survive the page", () =>
  withHost(async (host) => {
    // Written by an earlier page version: schema 31, counters as text, no deva or bus members.
    const text = `{"schemaVersion": 31, "theme": {"dark": true, "ratio": 2.50},
      "growthHistory": {"a": [{"id": "s1", "itemLevel": 1500.0, "combatPower": 123456789012345678901}]},
      "characters": [{"id": "a", "name": "하늘", "server": "시엘", "job": "검성", "main": true,
        "combatPower": 98765432109876543210, "itemLevel": 1612.50, "base": 400, "charged": 0, "largeStock": 0,
        "smallStock": 0, "defaultCost": 80, "playncLink": {"verified": true, "officialId": "x-1"},
        "weekly": {"expeditionUsed": "2", "transcendenceUsed": 0, "sanctuary1Used": 0, "sanctuary2Used": 0,
          "sanctuary3Used": 0, "bonus": 1e3}}]}`;
    await host.seed(text);
    const page = await openPage(browser, host);
    const expedition = row(page, "a").locator('[data-counter="expedition"]');
    assert.equal(await expedition.locator("b").textContent(), "5");
    await expedition.click();
    await waitSaved(page);
    const disk = await host.diskText();
    for (const kept of ['"ratio": 2.50', '"itemLevel": 1500.0', "123456789012345678901", "98765432109876543210",
      '"itemLevel": 1612.50', '"bonus": 1e3', '"officialId": "x-1"', '"dark": true', '"schemaVersion": 33']) {
      assert.ok(disk.includes(kept), `${kept} kept`);
    }
    assert.equal(JSON.parse(disk).characters[0].weekly.expeditionUsed, 3);
  }));

test("the server filter and hiding finished characters narrow the table and its totals", () =>
  withHost(async (host) => {
    const doc = rosterDocument(8);
    // c-01 (시엘) has everything done this week; c-09 does not exist, c-02 is on 네자칸.
    finishedWeek(doc.characters[0]);
    await host.seed(doc);
    const page = await openPage(browser, host);
    const ids = () => page.locator("#characterRows tr.char-row").evaluateAll((rs) => rs.map((r) => r.dataset.characterId));
    await page.locator("#serverFilter").selectOption("시엘");
    assert.deepEqual(await ids(), ["c-01"]);
    await page.locator("#hideFinished").check();
    assert.deepEqual(await ids(), []);
    await page.locator("#serverFilter").selectOption("");
    assert.equal((await ids()).length, 7);
    assert.equal(await page.locator('tfoot [data-total="sanctuary3"]').textContent(), "6", "c-08 is left out of totals");
    await waitSaved(page);
    assert.deepEqual((await host.disk()).settings.view, { hideFinished: true, serverFilter: "", hiddenColumns: [] });
  }));
