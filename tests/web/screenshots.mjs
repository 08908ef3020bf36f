// Pictures of the page to look at: a realistic 20-character roster (12 of them linked to their
// official pages, a year of growth history each) in the table, the corridor, bus, growth and
// settings views, the lookup results, a refresh under way, the backups, the guide and a first
// start, the failures a player meets (a save refused by a read-only folder, the program gone,
// refused fields, a refused import), the import summary and the storage panel, and the table with
// two own tasks, their settings and the past weeks in the light and the dark theme, at the
// window's default size and at 480 pixels wide.   node tests/web/screenshots.mjs OUTDIR [NAME...]
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { startZerin, launchBrowser, openPage, waitSaved } from "./support/zerin.mjs";
import { rosterDocument, withOwnTasks, pastWeeks } from "./support/roster.mjs";
import { standIn, report, officialUrl } from "./support/lookup.mjs";

const out = process.argv[2] || "screenshots";
// Further arguments name the pictures to take (all when none).
const only = process.argv.slice(3);
const SIZES = [
  { tag: "1054", width: 1054, height: 1026 },
  { tag: "480", width: 480, height: 900 },
];

function busRuns(doc) {
  const runs = [
    { title: "성역 2", role: "sell", characterId: "c-01", schedule: "토 21:00", price: "3500000", status: "open", note: "4인, 숙련자만" },
    { title: "원정", role: "join", characterId: "c-05", schedule: "금 22:30", price: "800000", status: "full", note: "" },
    { title: "회랑 중층", role: "sell", characterId: "c-02", schedule: "일 20:00", price: "1200000", status: "done", note: "" },
  ];
  doc.busRuns = Array.from({ length: 10 }, (_, i) => ({
    id: `bus-${i + 1}`, title: "", role: "sell", characterId: "", schedule: "", price: "", note: "", status: "open", ...(runs[i] ?? {}),
  }));
  return doc;
}

const LINKED = 12;

function linked(doc) {
  for (const c of doc.characters.slice(0, LINKED)) {
    c.playncLink = {
      profileUrl: officialUrl(c.name, c.server), officialId: `${c.name}-id`, serverId: "", server: c.server, race: "",
      officialName: c.name, source: "ZERIN 내장 WebView2 공식 렌더링 엔진", verified: true, linkedAt: "2026-01-05T00:00:00.000Z",
    };
    c.lastPlayncRefreshAt = "2026-12-14T00:00:00.000Z";
  }
  return doc;
}

const editing = (id) => (p) => p.locator(`#characterRows tr[data-character-id="${id}"] .name-btn`).click();

const importFile = (name, doc) => ({ name, mimeType: "application/json", buffer: Buffer.from(JSON.stringify(doc)) });

// The host's answer to a save on a read-only data folder, as it words it.
const READ_ONLY = JSON.stringify({
  error: "create safety backup: open /home/player/.config/Vantorel/profiles/local-default/safety_backups/.zerin-safety-1804289383.tmp: Read-only file system",
});

// The roster with two own tasks and 12 past weeks, in the theme given.
const tasksDoc = (theme) => (doc) => {
  withOwnTasks(doc);
  doc.weekHistory = pastWeeks(doc, 12, "2026-12-15T20:00:00.000Z");
  doc.settings = { theme };
  return doc;
};

const shots = [
  { name: "table", view: "characters" },
  { name: "table-editing", view: "characters", act: (p) => p.locator('#characterRows tr[data-character-id="c-03"] .name-btn').click() },
  { name: "corridor", view: "corridor" },
  { name: "bus", view: "bus", act: (p) => p.locator('[data-bus-index="0"]').click() },
  { name: "settings", view: "settings" },
  { name: "guide", view: "characters", act: (p) => p.getByRole("button", { name: "사용 설명서" }).click() },
  { name: "lookup-results", view: "characters", act: async (p) => {
    await editing("c-15")(p);
    await p.locator(".editor .link-open").click();
    await p.locator("#linkSearch").click();
    await p.locator("#linkResults").waitFor();
  }, plans: "fast" },
  { name: "refresh-progress", view: "characters", act: async (p) => {
    await p.locator("#refreshAllBtn").click();
    await p.locator("#refreshProgressCurrent").waitFor();
    await p.waitForTimeout(2200);
  }, after: (p) => p.locator("#refreshCancel").click() },
  { name: "refresh-done", view: "characters", act: async (p) => {
    await p.locator("#refreshAllBtn").click();
    await p.locator('#refreshProgress[data-state="done"]').waitFor({ timeout: 60000 });
  }, plans: "fast" },
  { name: "growth-roster", view: "growth", act: (p) => p.locator("#growthChart canvas").waitFor() },
  { name: "growth-character", view: "growth", act: async (p) => {
    await p.locator("#growthCharacter").selectOption("c-02");
    await p.locator("#growthChart canvas").waitFor();
  } },
  { name: "error-save", view: "characters", act: async (p) => {
    await p.route("**/api/state", (r) => (r.request().method() === "POST" ? r.fulfill({ status: 500, contentType: "application/json", body: READ_ONLY }) : r.continue()));
    await p.locator('#characterRows tr[data-character-id="c-02"] [data-counter="expedition"]').click();
    await p.locator("#saveError").getByText("자세히").click();
  } },
  { name: "error-ended", view: "characters", act: async (p) => {
    await p.route("**/api/**", (r) => r.abort());
    await p.locator('#characterRows tr[data-character-id="c-02"] [data-counter="expedition"]').click();
    await p.locator("#saveError").waitFor();
  } },
  { name: "error-ended-settings", view: "characters", act: async (p) => {
    await p.route("**/api/**", (r) => r.abort());
    await p.evaluate(() => setView("settings"));
    await p.locator("#backupListError").waitFor();
    await p.locator("#spacePanel").scrollIntoViewIfNeeded();
  } },
  { name: "error-fields", view: "characters", act: async (p) => {
    await editing("c-03")(p);
    for (const [field, text] of [["level", "1.5"], ["combatPower", "12"], ["name", "Healer\u200B"]]) {
      await p.locator(`tr[data-editor-for="c-03"] input[data-field="${field}"]`).fill(text);
      await p.locator(`tr[data-editor-for="c-03"] input[data-field="${field}"]`).press("Enter");
    }
  } },
  { name: "import-refused", view: "settings", act: async (p) => {
    await p.locator("#importFile").setInputFiles(importFile("친구에게서-받은.json", rosterDocument(65)));
    await p.locator("#importError").waitFor();
    await p.locator("#importError").scrollIntoViewIfNeeded();
  } },
  { name: "import-summary", view: "settings", act: async (p) => {
    await p.locator("#importFile").setInputFiles(importFile("zerin-local-default-20261201-210000.json", rosterDocument(24)));
    await p.locator("#confirmDialog").getByText("파일에서 가져오기").waitFor();
  } },
  { name: "storage", view: "settings", act: async (p) => {
    await p.locator("#safetySpace").getByText("개", { exact: false }).waitFor();
    await p.locator("#spacePanel").scrollIntoViewIfNeeded();
  } },
  ...["light", "dark"].flatMap((theme) => [
    { name: `tasks-table-${theme}`, view: "characters", doc: tasksDoc(theme) },
    { name: `tasks-settings-${theme}`, view: "settings", doc: tasksDoc(theme), act: (p) => p.locator("#ownTasksPanel").scrollIntoViewIfNeeded() },
    { name: `weeks-${theme}`, view: "weeks", doc: tasksDoc(theme) },
  ]),
  { name: "guide-dark", view: "characters", doc: tasksDoc("dark"), act: (p) => p.getByRole("button", { name: "사용 설명서" }).click() },
  { name: "growth-dark", view: "growth", doc: tasksDoc("dark"), act: (p) => p.locator("#growthChart canvas").waitFor() },
  { name: "lookup-results-dark", view: "characters", doc: tasksDoc("dark"), act: async (p) => {
    await editing("c-15")(p);
    await p.locator(".editor .link-open").click();
    await p.locator("#linkSearch").click();
    await p.locator("#linkResults").waitFor();
  }, plans: "fast" },
  { name: "import-summary-dark", view: "settings", doc: tasksDoc("dark"), act: async (p) => {
    await p.locator("#importFile").setInputFiles(importFile("zerin-local-default-20261201-210000.json", rosterDocument(24)));
    await p.locator("#confirmDialog").getByText("파일에서 가져오기").waitFor();
  } },
  { name: "backups", view: "settings", act: async (p) => {
    for (let i = 0; i < 2; i++) {
      await p.locator("#backupCreate").click();
      await p.locator(`#backupList tr[data-backup]:nth-child(${i + 1})`).waitFor();
    }
    while (await p.locator(".notice").count()) await p.locator(".notice button.icon").first().click();
    await p.locator("#backupsPanel").scrollIntoViewIfNeeded();
  } },
];

// Every linked character's lookup: slow (a refresh stays under way for the picture), or quick with
// one failure (a finished refresh).
async function planLookups(worker, doc, speed) {
  for (const [i, c] of doc.characters.entries()) {
    const r = report(c.name, c.server, { job: c.job, level: 45, itemLevel: 1730 + i, combatPowerRaw: 101000 + i * 2700 });
    if (speed === "fast" && i === 3) r.profileUrl = "https://aion2.plaync.com/ko-kr/characters/9999/x";
    await worker.plan(c.name, { settings: speed === "fast" ? [] : ["sleep_ms=30000"], report: r });
  }
}

await mkdir(out, { recursive: true });
const browser = await launchBrowser();
const worker = await standIn();
const host = await startZerin({ env: worker.env });
try {
  for (const size of SIZES) {
    if (!only.length || only.includes("first-start")) {
      await host.seed({ schemaVersion: 33, characters: [] });
      const first = await openPage(browser, host, size);
      await first.screenshot({ path: join(out, `first-start-${size.tag}.png`) });
      await first.context().close();
    }

    for (const shot of shots) {
      if (only.length && !only.includes(shot.name)) continue;
      const doc = linked(busRuns(rosterDocument(20, { historyDays: 365 })));
      await host.seed(shot.doc ? shot.doc(doc) : doc);
      await planLookups(worker, doc, shot.plans ?? "slow");
      const page = await openPage(browser, host, size);
      await waitSaved(page);
      await page.evaluate((v) => setView(v), shot.view);
      if (shot.act) await shot.act(page);
      await page.waitForTimeout(150);
      const file = join(out, `${shot.name}-${size.tag}.png`);
      await page.screenshot({ path: file });
      console.log(file);
      if (shot.after) await shot.after(page);
      await page.context().close();
    }
  }
} finally {
  await host.stop();
  await worker.remove();
  await browser.close();
}
