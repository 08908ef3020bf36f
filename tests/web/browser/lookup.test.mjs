// The official lookup in a real browser against a real host whose worker is the stand-in: linking
// a character from the search results, refreshing every linked character in batches with progress
// (a failure listed with the server's text while the others are saved, the history capped, what
// the user changed meanwhile kept), and a cancel that ends the worker.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startZerin, launchBrowser, openPage, waitSaved, waitUntil } from "../support/zerin.mjs";
import { rosterDocument } from "../support/roster.mjs";
import { standIn, report, running, officialUrl } from "../support/lookup.mjs";

const SOURCE = "ZERIN 내장 WebView2 공식 렌더링 엔진";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

async function withLookupHost(fn) {
  const worker = await standIn();
  const host = await startZerin({ env: { ...worker.env, ZERIN_CI_FORCE_FAIL_NAME: "강제실패" } });
  try {
    await fn(host, worker);
  } finally {
    await host.stop();
    await worker.remove();
  }
}

const row = (page, id) => page.locator(`#characterRows tr[data-character-id="${id}"]`);

// A roster of `count` characters linked to their official pages, refreshed a day ago.
function linkedRoster(count, { history = 0 } = {}) {
  const doc = rosterDocument(count, { historyDays: history });
  for (const c of doc.characters) {
    c.job = "검성";
    c.playncLink = {
      profileUrl: officialUrl(c.name, c.server), officialId: `${c.name}-id`, serverId: "x", server: c.server,
      race: "1", officialName: c.name, source: SOURCE, verified: true, linkedAt: "2026-01-01T00:00:00.000Z",
    };
    c.lastPlayncRefreshAt = "2026-12-14T00:00:00.000Z";
  }
  if (!history) delete doc.growthHistory;
  return doc;
}

test("a character is linked from the search results, with its values and a first snapshot", () =>
  withLookupHost(async (host, worker) => {
    await host.seed({ schemaVersion: 33, characters: [
      { id: "a", name: "하늘", server: "시엘", job: "", main: true, level: 30 },
      { id: "b", name: "바다", server: "네자칸", job: "궁성" },
    ] });
    await worker.plan("하늘", { report: report("하늘", "시엘", { job: "검성", level: 45, itemLevel: 1320, combatPowerRaw: 123400 }) });
    const page = await openPage(browser, host);
    await row(page, "a").locator(".name-btn").click();
    await page.locator(".editor .link-open").click();
    const dialog = page.locator("#linkDialog");
    assert.equal(await dialog.locator("#linkName").inputValue(), "하늘");
    assert.equal(await dialog.locator("#linkServer").inputValue(), "시엘");

    // A failed lookup says what to do, with the server's text behind 자세히.
    await dialog.locator("#linkName").fill("강제실패");
    await dialog.locator("#linkSearch").click();
    await dialog.locator("#linkError").getByText("공식 정보실에서 이 캐릭터를 확인하지 못했습니다.", { exact: false }).waitFor();
    await dialog.locator("#linkError").getByText("자세히").click();
    await dialog.locator("#linkError code").getByText("CI forced lookup failure for 강제실패").waitFor();

    await dialog.locator("#linkName").fill("하늘");
    await dialog.locator("#linkSearch").click();
    const candidate = dialog.locator('#linkResults [data-candidate="0"]');
    await candidate.waitFor();
    const shown = await candidate.locator("[data-value]").evaluateAll((es) => Object.fromEntries(es.map((e) => [e.dataset.value, e.textContent])));
    assert.deepEqual(shown, { name: "하늘", server: "시엘 (천족)", job: "검성", verified: "✓ 공식 검증", level: "45", itemLevel: "1,320", combatPower: "123.4K" });
    const url = officialUrl("하늘", "시엘");
    assert.equal(await candidate.locator("a").getAttribute("href"), url);
    await candidate.locator(".link-choose").click();
    await dialog.waitFor({ state: "hidden" });
    await waitSaved(page);

    const doc = await host.disk();
    const [a, b] = doc.characters;
    const at = a.lastPlayncRefreshAt;
    assert.match(at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.deepEqual(a.playncLink, {
      profileUrl: url, officialId: "하늘-id", serverId: "1001", server: "시엘", race: "1",
      officialName: "하늘", source: SOURCE, verified: true, linkedAt: at,
    });
    assert.deepEqual([a.name, a.server, a.job, a.level, a.itemLevel, a.combatPower], ["하늘", "시엘", "검성", 45, 1320, 123.4]);
    assert.deepEqual(doc.growthHistory.a, [{
      id: `snap-${Date.parse(at)}`, capturedAt: at, source: SOURCE, profileUrl: url, itemLevel: 1320, combatPower: 123.4,
      level: 45, previousChange: "첫 공식 스냅샷",
    }]);
    assert.equal(b.playncLink, undefined);
    assert.ok(await row(page, "a").locator(".tag.linked").isVisible());
    assert.deepEqual(page.errors, []);
  }));

test("refreshing all: batches of nine with progress, a failure listed, the others saved, history capped", () =>
  withLookupHost(async (host, worker) => {
    const doc = linkedRoster(11);
    // c-01 has a full year of history; c-05's lookup is refused (an address on another server).
    doc.growthHistory = rosterDocument(1, { historyDays: 365 }).growthHistory;
    await host.seed(doc);
    for (const [i, c] of doc.characters.entries()) {
      const values = { level: 50, itemLevel: 1800 + i, combatPowerRaw: 150000 + i * 1000 };
      const profileUrl = c.id === "c-05" ? "https://aion2.plaync.com/ko-kr/characters/9999/x" : undefined;
      await worker.plan(c.name, { settings: ["sleep_ms=150"], report: report(c.name, c.server, { ...values, profileUrl }) });
    }
    const page = await openPage(browser, host);
    const batches = [];
    page.on("request", (r) => r.url().endsWith("/api/character/batch") && batches.push(JSON.parse(r.postData()).characters.length));
    await page.locator("#refreshAllBtn").click();
    const panel = page.locator("#refreshProgress");
    await panel.locator("#refreshProgressCurrent").getByText("달빛검객, 은하수, 새벽궁수 외 6명").waitFor();
    assert.equal(await panel.locator("#refreshProgressCount").textContent(), "0/11");
    assert.match(await panel.locator("#refreshProgressElapsed").textContent(), /^경과 \d+초 · 한 명에 최대 5분 정도 소요$/);

    // The user goes on counting while the lookups run.
    await row(page, "c-02").locator('[data-counter="expedition"]').click();

    await page.waitForSelector('#refreshProgress[data-state="done"]', { timeout: 60000 });
    await waitSaved(page);
    assert.deepEqual(batches, [9, 2]);
    assert.match(await panel.locator("#refreshProgressStatus").textContent(), /11\/11 · 갱신 10명 · 실패 1명/);
    const failure = panel.locator("#refreshFailures li");
    const { name, server } = doc.characters[4];
    assert.equal(await failure.count(), 1);
    assert.match(await failure.innerText(), new RegExp(`^${name} \\(${server}\\): 공식 정보실에서 이 캐릭터를 확인하지 못했습니다\\.`));
    await failure.getByText("자세히").click();
    assert.equal(await failure.locator("code").innerText(), `PLAYNC ${server}/${name} 3회 검증 실패: 공식 상세주소 검증 불일치`);

    const disk = await host.disk();
    for (const [i, c] of disk.characters.entries()) {
      if (c.id === "c-05") {
        assert.deepEqual([c.itemLevel, c.lastPlayncRefreshAt], [doc.characters[i].itemLevel, "2026-12-14T00:00:00.000Z"]);
        assert.equal(disk.growthHistory[c.id], undefined);
        continue;
      }
      assert.deepEqual([c.level, c.itemLevel, c.combatPower], [50, 1800 + i, 150 + i], c.id);
      assert.equal(c.playncLink.linkedAt, "2026-01-01T00:00:00.000Z", "the same official page keeps its link time");
      assert.notEqual(c.lastPlayncRefreshAt, "2026-12-14T00:00:00.000Z");
    }
    assert.equal(disk.characters[1].weekly.expeditionUsed, doc.characters[1].weekly.expeditionUsed + 1, "the count made meanwhile");
    const year = disk.growthHistory["c-01"];
    assert.equal(year.length, 365);
    assert.equal(year[0].id, doc.growthHistory["c-01"][1].id, "the oldest entry gave way");
    // The fixture's last entry: level 45, item level 1720, combat power 123.4K; the lookup read 150.0K.
    assert.deepEqual([year.at(-1).itemLevel, year.at(-1).previousChange], [1800, "레벨 +5, 아이템 레벨 +80, 전투력 +26.6K"]);
    assert.equal(disk.growthHistory["c-02"][0].previousChange, "첫 공식 스냅샷");
  }));

test("cancelling a refresh aborts the request and the worker ends", () =>
  withLookupHost(async (host, worker) => {
    const doc = linkedRoster(2);
    await host.seed(doc);
    await worker.plan(doc.characters[0].name, { settings: ["child=1", "sleep_ms=60000"], report: report(doc.characters[0].name, doc.characters[0].server) });
    const page = await openPage(browser, host);
    await page.locator("#refreshAllBtn").click();
    const run = await waitUntil(async () => {
      const first = (await worker.runs())[0];
      return first?.children.length ? first : null;
    }, "the worker started its child");
    assert.ok(await running(run.pid), "the worker runs");
    await page.locator("#refreshCancel").click();
    await page.waitForSelector('#refreshProgress[data-state="cancelled"]');
    // The worker would sleep a minute: it and its child end long before, killed.
    await waitUntil(async () => !(await running(run.pid)) && !(await running(run.children[0])), "worker and its child ended");
    assert.match(await page.locator("#refreshProgressStatus").textContent(), /^취소했습니다: 0\/2/);
    assert.equal((await worker.runs()).length, 1, "nothing more was looked up");
    assert.equal(await page.locator("#refreshAllBtn").isEnabled(), true);
    assert.equal((await host.disk()).characters[0].lastPlayncRefreshAt, "2026-12-14T00:00:00.000Z");
  }));
