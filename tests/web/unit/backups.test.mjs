// What the backups panel and its confirmations say: a backup's type from its name (the list labels
// every entry it reads back "자동"), and a roster in a few names.
import { test } from "node:test";
import assert from "node:assert/strict";
import { backupLabel, rosterSummary } from "../../../web/js/rules/backups.js";
import { createBackups, BACKUPS_STATE } from "../../../web/js/controllers/backups.js";
import { PageState } from "../../../web/js/state.js";
import { DocumentStore } from "../../../web/js/store.js";
import { parseJson } from "../../../web/js/json.js";

test("a backup's type comes from its name when the name carries one", () => {
  const cases = [
    [{ name: "20261215-093005.000000120_수동.json", backupType: "자동" }, "수동"],
    [{ name: "20261215-093005.000000120_업데이트_전.json", backupType: "자동" }, "업데이트 전"],
    [{ name: "old-copy.json", backupType: "자동" }, "자동"],
  ];
  for (const [item, label] of cases) assert.equal(backupLabel(item), label, item.name);
});

test("a roster in a few names", () => {
  const names = (n) => Array.from({ length: n }, (_, i) => ({ name: `c${i}` }));
  assert.equal(rosterSummary([]), "캐릭터 없음");
  assert.equal(rosterSummary(names(3)), "c0, c1, c2");
  assert.equal(rosterSummary(names(65)), "c0, c1, c2 외 62명");
});

test("an import is checked whole before anything is asked", async () => {
  const { checkImport } = await import("../../../web/js/rules/backups.js");
  const doc = (characters, extra = {}) => JSON.stringify({ schemaVersion: 33, characters, ...extra });
  const ch = (i, name = `c${i}`, server = "시엘") => ({ id: `c-${i}`, name, server });
  const current = { characters: [ch(1), ch(2), ch(3, "gone")] };
  const file = (text, size = text.length) => ({ name: "f.json", size, text });
  const refusals = [
    [file("{}", 40 * 1024 * 1024), /너무 큽니다 \(40\.0 MB\)\. ZERIN은 32\.0 MB까지/],
    [file("not json"), /JSON 형식이 아닙니다/],
    [file("[1,2]"), /캐릭터 목록이 없습니다/],
    [file("null"), /캐릭터 목록이 없습니다/],
    [file('"characters"'), /캐릭터 목록이 없습니다/],
    [file("7"), /캐릭터 목록이 없습니다/],
    [file(doc({})), /캐릭터 목록이 없습니다/],
    [file(doc([], { schemaVersion: 40 })), /새 버전에서 만들어져/],
    [file(doc(Array.from({ length: 65 }, (_, i) => ch(i)))), /캐릭터가 65명 있습니다\. 캐릭터는 최대 64명까지/],
    [file(doc([ch(1), { name: "x", server: "시엘" }])), /2번째 캐릭터에 알맞은 id가 없습니다/],
    [file(doc([ch(1), ch(1, "other")])), /2번째 캐릭터에 알맞은 id가 없습니다/],
    [file(doc([ch(1, "x".repeat(10000))])), /1번째 캐릭터의 이름은 40자까지 적을 수 있습니다 \(지금 10000자\)/],
    [file(doc([ch(1, "Heal\u200Ber")])), /보이지 않는 문자/],
    [file(doc([ch(1, "Healer"), ch(2, "healer ")])), /시엘 서버의 healer  캐릭터가 두 번 있습니다/],
  ];
  for (const [f, want] of refusals) {
    const got = checkImport(f, current);
    assert.equal(got.ok, false, f.text.slice(0, 40));
    assert.match(got.text, want);
  }
  const ok = checkImport(file(doc([ch(1), ch(2), ch(4, "new")])), current);
  assert.equal(ok.ok, true);
  assert.match(ok.lines[0], /캐릭터 3명: c1, c2, new/);
  assert.equal(ok.lines[1], "지금 있는 캐릭터 중 2명은 파일의 기록으로 바뀌고, 1명이 새로 들어오며, 1명은 없어집니다 (gone).");
});

test("a prune's preview follows the host's rule: older than the age, never the newest 20", async () => {
  const { prunePreview } = await import("../../../web/js/rules/backups.js");
  const now = Date.parse("2026-12-01T00:00:00Z");
  const day = 86400000;
  // Newest first: 5 a day old, then 25 forty days old, 100 bytes each.
  const items = Array.from({ length: 30 }, (_, i) => ({
    name: `n${i}`, size: 100, modifiedAt: new Date(now - (i < 5 ? 1 : 40) * day - i * 60000).toISOString(),
  }));
  assert.deepEqual(prunePreview(items, 60, now), { count: 0, bytes: 0 });
  assert.deepEqual(prunePreview(items, 30, now), { count: 10, bytes: 1000 });
  assert.deepEqual(prunePreview(items, 0, now), { count: 10, bytes: 1000 });
  assert.deepEqual(prunePreview(items.slice(0, 20), 0, now), { count: 0, bytes: 0 });
});

// The import's guards: a file that is no document is refused before the confirmation, and a
// confirmed import waits for what is pending to be saved and for no lookup to run; refused, it
// sends nothing and says why.
test("an import goes to the server only when the file is a document, the last change saved and no lookup running", async () => {
  const IMPORTED = JSON.stringify({ schemaVersion: 33, characters: [{ id: "imported", name: "가져온", server: "시엘" }] });
  const cases = [
    { name: "all clear", file: IMPORTED, imported: true, notice: /f\.json 파일을 가져왔습니다/ },
    { name: "not an object", file: "null", imported: false, asked: false, importError: /캐릭터 목록이 없습니다/ },
    { name: "a save has failed", file: IMPORTED, saveFails: true, imported: false, notice: /저장이 된 뒤에 다시 해 주세요/ },
    { name: "a lookup runs", file: IMPORTED, lookupRuns: true, imported: false, notice: /^공식 정보 갱신이 끝난 뒤에 다시 해 주세요\.$/ },
  ];
  for (const c of cases) {
    const posted = [];
    const api = async (url, { method = "GET", body } = {}) => {
      if (method === "POST") {
        posted.push(body);
        if (c.saveFails && body !== c.file) throw new Error("write state: no space left on device");
        return { ok: true };
      }
      return parseJson('{"schemaVersion": 33, "characters": [{"id": "c-1", "name": "달빛검객", "server": "바이젤"}]}');
    };
    const documents = new DocumentStore({ api, setTimer: () => 0, clearTimer: () => {} });
    const state = new PageState(documents, { ...BACKUPS_STATE });
    await documents.load();
    if (c.saveFails) {
      documents.update((d) => void (d.characters[0].name = "바뀐이름"));
      await documents.flush();
      assert.ok(documents.error, c.name);
    }
    const notices = [];
    let asked = false;
    let reloaded = false;
    const backups = createBackups({
      api, state, now: () => 0,
      notify: (notice) => notices.push(typeof notice === "string" ? notice : notice.text),
      ask: async () => (asked = true),
      reload: async () => void (reloaded = true),
      busyReason: () => (c.lookupRuns ? "공식 정보 갱신이 끝난 뒤에 다시 해 주세요." : ""),
    });
    const done = await backups.askImport({ name: "f.json", size: c.file.length, text: async () => c.file });
    assert.equal(done, c.imported, c.name);
    assert.equal(posted.includes(c.file), c.imported, `${c.name}: the file sent`);
    assert.equal(reloaded, c.imported, c.name);
    assert.equal(asked, c.asked ?? true, `${c.name}: the confirmation`);
    if (c.notice) assert.match(notices.join("\n"), c.notice, c.name);
    if (c.importError) assert.match(state.ui.backups.importError?.text ?? "", c.importError, c.name);
    assert.equal(state.ui.backups.busy, "", c.name);
  }
});
