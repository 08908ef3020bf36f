// Backups and the document's files in a real browser against a real host: a manual backup made and
// restored (confirmed, the table showing the restored roster), an export equal to the saved document,
// imports refused before any confirmation (65 characters, not a document) with nothing lost, a good
// import confirmed with its summary, and where the data lives.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { startZerin, launchBrowser, openPage, waitSaved } from "../support/zerin.mjs";
import { rosterDocument } from "../support/roster.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const rowIds = (page) => page.locator("#characterRows tr.char-row").evaluateAll((rs) => rs.map((r) => r.dataset.characterId));

test("backups, restore, export and import", async () => {
  const host = await startZerin();
  try {
    await host.seed(rosterDocument(3));
    const page = await openPage(browser, host);
    await page.evaluate(() => setView("settings"));
    const list = page.locator("#backupList");
    await list.getByText("백업이 없습니다.").waitFor();
    assert.equal(await page.locator("#diagDataRoot").textContent(), host.dataRoot);
    assert.equal(await page.locator("#diagProfile code").textContent(), "local-default");
    assert.equal(await page.locator("#diagDataFile").textContent(), host.dataFile);
    await page.locator("#rescueStatus").getByText("되살린 데이터 없음").waitFor();

    // A manual backup of three characters.
    await page.locator("#backupCreate").click();
    const backup = list.locator("tr[data-backup]");
    await backup.waitFor();
    assert.deepEqual((await backup.locator("td").allInnerTexts()).filter((t, i) => [1, 3].includes(i)), ["수동", "3명"]);
    assert.match(await backup.getAttribute("data-backup"), /^\d{8}-\d{6}\.\d{9}_수동\.json$/);

    // Two characters go; the backup brings them back once confirmed.
    await page.evaluate(() => setView("characters"));
    for (const id of ["c-02", "c-03"]) {
      await page.locator(`#characterRows tr[data-character-id="${id}"] .name-btn`).click();
      await page.locator(".editor").getByRole("button", { name: "삭제" }).click();
    }
    await waitSaved(page);
    assert.deepEqual(await rowIds(page), ["c-01"]);
    await page.evaluate(() => setView("settings"));
    await backup.locator(".backup-restore").click();
    const confirm = page.locator("#confirmDialog");
    await confirm.getByText("지금 데이터: 캐릭터 1명 (달빛검객)").waitFor();
    assert.ok((await confirm.innerText()).includes("캐릭터 3명"));
    await confirm.locator("#confirmCancel").click();
    assert.equal((await host.disk()).characters.length, 1, "cancelled: nothing replaced");
    await backup.locator(".backup-restore").click();
    await confirm.locator("#confirmOk").click();
    await page.locator(".notice").getByText("백업을 복원했습니다").waitFor();
    await page.evaluate(() => setView("characters"));
    assert.deepEqual(await rowIds(page), ["c-01", "c-02", "c-03"]);
    assert.equal((await host.disk()).characters.length, 3);

    // The export is the saved document as the server gives it.
    await page.evaluate(() => setView("settings"));
    const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#exportBtn").click()]);
    assert.match(download.suggestedFilename(), /^zerin-local-default-\d{8}-\d{6}\.json$/);
    assert.deepEqual(JSON.parse(await readFile(await download.path(), "utf8")), await host.disk());

    // 65 characters: refused before anything is asked, nothing lost.
    const before = await host.diskText();
    const file = (name, doc) => ({ name, mimeType: "application/json", buffer: Buffer.from(typeof doc === "string" ? doc : JSON.stringify(doc)) });
    await page.locator("#importFile").setInputFiles(file("big.json", rosterDocument(65)));
    await page.locator("#importError").getByText("big.json 파일에는 캐릭터가 65명 있습니다. 캐릭터는 최대 64명까지 저장할 수 있습니다.", { exact: false }).waitFor();
    assert.equal(await confirm.isVisible(), false, "no confirmation for a file that cannot be taken");
    for (const [name, text, sentence] of [
      ["notes.json", "not a document", "notes.json 파일은 ZERIN 데이터 파일이 아닙니다 (JSON 형식이 아닙니다)."],
      ["other.json", '{"items":[]}', "other.json 파일은 ZERIN 데이터 파일이 아닙니다 (캐릭터 목록이 없습니다)."],
    ]) {
      await page.locator("#importFile").setInputFiles(file(name, text));
      await page.locator("#importError").getByText(sentence, { exact: false }).waitFor();
    }
    assert.equal(await host.diskText(), before);
    await page.evaluate(() => setView("characters"));
    assert.deepEqual(await rowIds(page), ["c-01", "c-02", "c-03"]);

    // A good file replaces the roster.
    await page.evaluate(() => setView("settings"));
    await page.locator("#importFile").setInputFiles(file("five.json", rosterDocument(5)));
    // The summary comes with the one confirmation: what the file holds and what it changes.
    await confirm.getByText("파일: five.json", { exact: false }).waitFor();
    await confirm.getByText("지금 있는 캐릭터 중 3명은 파일의 기록으로 바뀌고, 2명이 새로 들어오며, 0명은 없어집니다.").waitFor();
    await confirm.locator("#confirmOk").click();
    await page.locator(".notice").getByText("five.json 파일을 가져왔습니다.").waitFor();
    assert.equal((await host.disk()).characters.length, 5);
    await page.evaluate(() => setView("characters"));
    assert.equal((await rowIds(page)).length, 5);
    assert.deepEqual(page.errors, []);
  } finally {
    await host.stop();
  }
});

test("settings show the space safety copies and backups take, and old safety copies are removed, the newest 20 kept", async () => {
  const { readdir, utimes, writeFile, symlink, stat } = await import("node:fs/promises");
  const { join, dirname } = await import("node:path");
  const host = await startZerin();
  try {
    // 26 saves leave 25 safety copies, and the page's first save of the document one more; the
    // oldest 10 are made 40 days old.
    for (let i = 0; i < 26; i++) await host.seed(rosterDocument(1 + (i % 3)));
    const page = await openPage(browser, host);
    await waitSaved(page);
    const dir = join(dirname(host.dataFile), "safety_backups");
    const copies = (await readdir(dir)).sort();
    assert.equal(copies.length, 26);
    const old = new Date(Date.now() - 40 * 86400000);
    for (const name of copies.slice(0, 10)) await utimes(join(dir, name), old, old);
    // Not the store's copies: a file of the player's, a link to a file outside, with old dates.
    const outside = join(host.dataRoot, "keep-me.json");
    await writeFile(outside, "{}");
    await utimes(outside, old, old);
    await writeFile(join(dir, "notes.json"), "{}");
    await utimes(join(dir, "notes.json"), old, old);
    await symlink(outside, join(dir, "20200101-000000.000000000_1_pre-save.json"));

    await page.evaluate(() => setView("settings"));
    const total = (await Promise.all(copies.map((n) => stat(join(dir, n))))).reduce((s, st) => s + st.size, 0);
    await page.locator("#safetySpace").getByText(`26개 · ${(total / 1024).toFixed(1)} KB`).waitFor();
    await page.locator("#backupSpace").getByText("0개 · 0 B").waitFor();

    await page.locator("#pruneAge").selectOption("30");
    await page.locator("#pruneSafety").click();
    const confirm = page.locator("#confirmDialog");
    await confirm.getByText("안전 사본 26개", { exact: false }).waitFor();
    assert.match(await confirm.innerText(), /30일보다 오래된 6개 .*를 지웁니다\./);
    await confirm.locator("#confirmOk").click();
    await page.locator(".notice").getByText("안전 사본 6개", { exact: false }).waitFor();
    await page.locator("#safetySpace").getByText("20개", { exact: false }).waitFor();
    const left = await readdir(dir);
    assert.deepEqual(copies.filter((n) => !left.includes(n)), copies.slice(0, 6), "the oldest six went");
    assert.ok(left.includes("notes.json") && left.includes("20200101-000000.000000000_1_pre-save.json"));
    assert.equal(await readFile(outside, "utf8"), "{}");

    // With 20 left, nothing more goes, whatever the age.
    await page.locator("#pruneAge").selectOption("7");
    await page.locator("#pruneSafety").click();
    await page.locator(".notice").getByText("7일보다 오래된 안전 사본이 없습니다", { exact: false }).waitFor();
    assert.equal((await readdir(dir)).length, 22);
    assert.deepEqual(page.errors, []);
  } finally {
    await host.stop();
  }
});
