// The player's own tasks, hidden columns, the weeks gone by and the theme, in a real browser
// against a real host: a daily task reset by itself at its moment and at no other time (a test
// clock), a weekly task reset with the week and the week kept (26 at most) and shown, a check task
// for chosen characters made in settings, a built-in column hidden and shown, the theme kept
// across a reload, and a document saved by the page before these existed read and saved whole.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { withHost, launchBrowser, openPage, waitSaved, waitReady, SOURCE_DIR } from "../support/zerin.mjs";
import { rosterDocument, pastWeeks, finishedWeek } from "../support/roster.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const row = (page, id) => page.locator(`#characterRows tr[data-character-id="${id}"]`);
const countsOf = (doc, task) => Object.fromEntries(doc.characters.map((c) => [c.id, c.taskCounts?.[task] ?? 0]));

// Wednesday 05:00 in Korea is Tuesday 20:00 UTC; 06:00 in Korea is 21:00 UTC.
const LAST_WEEK = "2026-12-08T20:00:00.000Z";
const THIS_WEEK = "2026-12-15T20:00:00.000Z";
const DAILY = { id: "task-daily", name: "일일 던전", kind: "count", limit: 3, reset: "daily", hour: 6, minute: 0 };

test("an own daily task is counted and starts over by itself at its moment, and at no other time", () =>
  withHost(async (host) => {
    const doc = rosterDocument(3, { weeklyResetAt: THIS_WEEK });
    doc.ownTasks = [{ ...DAILY, resetAt: "2026-12-16T21:00:00.000Z" }];
    doc.characters[0].taskCounts = { "task-daily": 2 };
    await host.seed(doc);
    // Friday 05:58 in Korea, two minutes before the day's moment.
    const page = await openPage(browser, host, { beforeLoad: (p) => p.clock.install({ time: new Date("2026-12-17T20:58:00Z") }) });
    const cell = (id) => row(page, id).locator('[data-counter="task-daily"]');
    await cell("c-02").click();
    await waitSaved(page);
    assert.equal(await cell("c-02").locator("small").textContent(), "1/3");
    assert.deepEqual(countsOf(await host.disk(), "task-daily"), { "c-01": 2, "c-02": 1, "c-03": 0 });

    await page.clock.fastForward("01:00");
    await page.waitForTimeout(600);
    assert.deepEqual(countsOf(await host.disk(), "task-daily"), { "c-01": 2, "c-02": 1, "c-03": 0 }, "nothing before the moment");

    await page.clock.fastForward("02:00");
    await page.locator(".notice").getByText('내 숙제 "일일 던전"의 기록을 0으로').waitFor();
    await waitSaved(page);
    let saved = await host.disk();
    assert.deepEqual(countsOf(saved, "task-daily"), { "c-01": 0, "c-02": 0, "c-03": 0 });
    assert.equal(saved.ownTasks[0].resetAt, "2026-12-17T21:00:00.000Z");
    assert.equal(saved.characters[1].weekly.expeditionUsed, doc.characters[1].weekly.expeditionUsed, "weekly counters stay");
    assert.equal(saved.weekHistory, undefined, "a day is not a week");

    await cell("c-01").click();
    await page.clock.fastForward("01:00:00");
    await waitSaved(page);
    saved = await host.disk();
    assert.deepEqual(countsOf(saved, "task-daily"), { "c-01": 1, "c-02": 0, "c-03": 0 }, "an hour later the day goes on");
    assert.equal(saved.ownTasks[0].resetAt, "2026-12-17T21:00:00.000Z");
  }));

test("the weekly reset starts own weekly tasks over and keeps the week that ended, 26 weeks at most", () =>
  withHost(async (host) => {
    const doc = rosterDocument(8, { weeklyResetAt: LAST_WEEK });
    doc.ownTasks = [
      { id: "task-raid", name: "주간 레이드", kind: "count", limit: 2, reset: "weekly" },
      { ...DAILY, resetAt: "2026-12-17T21:00:00.000Z" },
      { id: "task-never", name: "업적", kind: "check", reset: "never" },
    ];
    doc.characters[0].taskCounts = { "task-raid": 2, "task-daily": 1, "task-never": 1 };
    doc.characters[1].taskCounts = { "task-raid": 1 };
    const kept = pastWeeks(doc, 26, LAST_WEEK);
    doc.weekHistory = kept;
    await host.seed(doc);
    const page = await openPage(browser, host, { beforeLoad: (p) => p.clock.install({ time: new Date("2026-12-18T09:00:00Z") }) });
    await page.locator(".notice").getByText("주간 기록을 0으로").waitFor();
    await waitSaved(page);
    const saved = await host.disk();
    assert.equal(saved.weekHistory.length, 26);
    assert.deepEqual(saved.weekHistory.slice(0, 25), kept.slice(1), "the oldest week goes, the others stay as they were");
    const week = saved.weekHistory.at(-1);
    assert.deepEqual([week.startedAt, week.endedAt], [LAST_WEEK, THIS_WEEK]);
    assert.deepEqual(week.names, { "task-raid": "주간 레이드" });
    const first = week.characters[0];
    assert.deepEqual([first.id, first.name, first.server], ["c-01", doc.characters[0].name, doc.characters[0].server]);
    assert.deepEqual(first.done, {
      expedition: [0, 7], transcendence: [0, 7], sanctuary1: [0, 1], sanctuary2: [1, 1], sanctuary3: [0, 1],
      corridorLower: [0, 1], corridorMiddle: [1, 1], "task-raid": [2, 2], deva: [1, 3],
    });
    assert.equal(week.characters[7].excluded, true);
    assert.deepEqual(saved.characters[0].taskCounts, { "task-daily": 1, "task-never": 1 }, "only the weekly task starts over");
    assert.deepEqual(saved.characters[1].taskCounts, {});

    await page.getByRole("button", { name: "지난 주" }).click();
    assert.equal(await page.locator("#weeksChart .week-bar").count(), 26);
    const table = page.locator("#weekTable");
    assert.equal(await table.locator('tr[data-character-id="c-01"] [data-task="task-raid"]').textContent(), "2/2");
    assert.equal(await table.locator('tr[data-character-id="c-02"] [data-task="task-raid"]').textContent(), "1/2");
    assert.equal(await table.locator("thead").getByText("주간 레이드").count(), 1);
    // The week before, chosen from the list, as it was kept.
    await page.locator("#weekChoice").selectOption({ index: 1 });
    assert.equal(await table.locator('tr[data-character-id="c-01"] [data-task="expedition"]').textContent(),
      kept[25].characters[0].done.expedition.join("/"));
    assert.deepEqual(page.errors, []);
  }));

test("a check task for chosen characters is made in settings, counted, totalled and part of finishing the week", () =>
  withHost(async (host) => {
    const doc = rosterDocument(4);
    finishedWeek(doc.characters[0]);
    await host.seed(doc);
    const page = await openPage(browser, host);
    await page.getByRole("button", { name: "설정", exact: true }).click();
    const name = page.locator("#taskNewName");
    const add = page.locator("#taskAdd");
    for (const [text, message] of [["  ", "숙제 이름을 입력하세요."], ["출석\u200B", "숙제 이름에 보이지 않는 문자"]]) {
      await name.fill(text);
      await add.click();
      await page.locator("#err-task-new").getByText(message).waitFor();
    }
    await name.fill("길드 출석");
    await add.click();
    const card = page.locator(".task-card");
    await card.waitFor();
    await name.fill("길드 출석");
    await add.click();
    await page.locator("#err-task-new").getByText('"길드 출석" 숙제가 이미 있습니다.').waitFor();
    assert.equal(await card.count(), 1);
    await card.locator('select[id^="task-kind-"]').selectOption("check");
    await card.getByLabel("고른 캐릭터만").check();
    for (const id of ["c-03", "c-04"]) await card.locator(`[data-task-character="${id}"]`).uncheck();
    await waitSaved(page);
    const task = (await host.disk()).ownTasks[0];
    assert.deepEqual({ ...task, id: "" }, { id: "", name: "길드 출석", kind: "check", limit: 1, reset: "weekly", appliesTo: ["c-01", "c-02"] });

    await page.getByRole("button", { name: "캐릭터", exact: true }).click();
    await page.locator("#hideFinished").check();
    const check = row(page, "c-01").locator(`[data-counter="${task.id}"]`);
    assert.equal(await check.getAttribute("aria-pressed"), "false");
    assert.equal(await row(page, "c-03").locator(`[data-counter="${task.id}"]`).count(), 0, "not c-03's task");
    assert.equal(await row(page, "c-03").locator("td.na").textContent(), "–길드 출석 해당 없음");
    const total = page.locator(`tfoot [data-total="${task.id}"]`);
    assert.equal(await total.textContent(), "2");
    await check.click();
    // Everything else was done: with the check, c-01 is finished and hidden.
    await row(page, "c-01").waitFor({ state: "detached" });
    assert.equal(await total.textContent(), "1");
    await waitSaved(page);
    assert.deepEqual((await host.disk()).characters[0].taskCounts, { [task.id]: 1 });
    await page.locator("#hideFinished").uncheck();
    await check.click();
    assert.equal(await check.getAttribute("aria-pressed"), "true", "a check stays done when clicked again");
    await check.click({ button: "right" });
    assert.equal(await check.getAttribute("aria-pressed"), "false");
    await waitSaved(page);
    assert.deepEqual((await host.disk()).characters[0].taskCounts, {});
  }));

test("a built-in column is hidden from the table and its totals, and comes back with its counts", () =>
  withHost(async (host) => {
    await host.seed(rosterDocument(3));
    const page = await openPage(browser, host);
    const before = await row(page, "c-02").locator('[data-counter="expedition"]').textContent();
    await page.evaluate(() => setView("settings"));
    for (const key of ["expedition", "deva"]) await page.locator(`#columnChoice [data-column="${key}"]`).uncheck();
    await waitSaved(page);
    let saved = await host.disk();
    assert.deepEqual(saved.settings.view.hiddenColumns, ["expedition", "deva"]);
    assert.equal(saved.characters[1].weekly.expeditionUsed, rosterDocument(3).characters[1].weekly.expeditionUsed);
    await page.evaluate(() => setView("characters"));
    const table = page.locator("#characterTable");
    assert.equal(await table.locator('[data-counter="expedition"], [data-total="expedition"], .deva-btn').count(), 0);
    assert.equal(await table.locator("thead th", { hasText: "원정" }).count(), 0);
    assert.equal(await table.locator('th[data-feature-col="weeklyContent"]').isHidden(), true);
    assert.equal(await table.locator('[data-counter="transcendence"]').count(), 3);

    await page.evaluate(() => setView("settings"));
    await page.locator('#columnChoice [data-column="expedition"]').check();
    await page.evaluate(() => setView("characters"));
    assert.equal(await row(page, "c-02").locator('[data-counter="expedition"]').textContent(), before);
    await waitSaved(page);
    saved = await host.disk();
    assert.deepEqual(saved.settings.view.hiddenColumns, ["deva"]);
  }));

test("the theme follows the system until one is chosen, and the choice is kept across a reload", () =>
  withHost(async (host) => {
    await host.seed(rosterDocument(2));
    const page = await openPage(browser, host);
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    assert.equal(await theme(), "light");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await page.emulateMedia({ colorScheme: "light" });
    await page.evaluate(() => setView("settings"));
    await page.locator('#themeChoice input[value="dark"]').check();
    assert.equal(await theme(), "dark");
    await waitSaved(page);
    assert.equal((await host.disk()).settings.theme, "dark");
    await page.reload();
    await waitReady(page);
    assert.equal(await theme(), "dark", "a light system does not override the choice");
    await page.evaluate(() => setView("settings"));
    assert.equal(await page.locator('#themeChoice input[value="dark"]').isChecked(), true);
    await page.locator('#themeChoice input[value="system"]').check();
    assert.equal(await theme(), "light");
    await waitSaved(page);
    assert.equal((await host.disk()).settings.theme, "system");
  }));

// Saved by the page before own tasks, hidden columns, past weeks and the theme existed: counts,
// pass checks, a changed limit, a catalogue entry added, a draft in an open editor, a growth
// history, members the page does not know and numbers whose text JSON.parse would change.
const EARLIER = join(SOURCE_DIR, "tests/web/fixtures/page-document-33.json");

test("a document saved by the page before opens unchanged, gains the defaults and is saved with nothing lost", () =>
  withHost(async (host) => {
    const text = await readFile(EARLIER, "utf8");
    await host.seed(text);
    // The same week as the document's last reset, so no reset changes it.
    const page = await openPage(browser, host, { beforeLoad: (p) => p.clock.install({ time: new Date("2026-12-17T04:00:00Z") }) });
    await page.locator('tr[data-editor-for="c-05"] input[data-field="level"]').waitFor();
    assert.equal(await page.locator('tr[data-editor-for="c-05"] input[data-field="level"]').inputValue(), "47", "the draft comes back");
    await row(page, "c-01").locator('[data-counter="transcendence"]').click();
    await waitSaved(page);
    const savedText = await host.diskText();
    for (const exact of ['"combatPower": 12345678901234567890', '"three": 3.0']) assert.ok(savedText.includes(exact), exact);
    const earlier = JSON.parse(text);
    const saved = JSON.parse(savedText);
    earlier.characters[0].weekly.transcendenceUsed += 1;
    earlier.settings.view.hiddenColumns = [];
    earlier.settings.theme = "system";
    earlier.ownTasks = [];
    for (const d of [earlier, saved]) delete d.profile;
    assert.deepEqual(saved, earlier);
    assert.deepEqual(page.errors, []);
  }));
