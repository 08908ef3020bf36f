// Failures made real, each told to the player as a Korean sentence with the host's text behind
// 자세히, and nothing lost: the host killed under the page, the data folder read-only, the disk
// full. The last two need a mount of their own (a tmpfs as the data root), so they need root and
// report a skip otherwise.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, mkdir, rm, rmdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startZerin, launchBrowser, openPage, waitSaved } from "../support/zerin.mjs";
import { rosterDocument } from "../support/roster.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const counter = (page, id = "c-02") => page.locator(`#characterRows tr[data-character-id="${id}"] [data-counter="expedition"]`);

// The failure shown in `locator`: its sentence, and its detail once 자세히 is opened.
async function failureOf(locator) {
  await locator.waitFor();
  await locator.getByText("자세히").click();
  return { text: await locator.locator(".failure-text").innerText(), detail: await locator.locator("code").innerText() };
}

test("with the host gone the page says to start ZERIN again, and the lists say only that", async () => {
  const host = await startZerin();
  try {
    await host.seed(rosterDocument(3));
    const page = await openPage(browser, host);
    await waitSaved(page);
    await host.kill();
    await counter(page).click();
    const save = await failureOf(page.locator("#saveError"));
    assert.equal(save.text, "ZERIN 프로그램에 연결할 수 없어 저장하지 못했습니다. 프로그램이 종료되었을 수 있습니다. ZERIN을 다시 실행하세요.");
    assert.match(save.detail, /Failed to fetch/);

    await page.evaluate(() => setView("settings"));
    const list = await failureOf(page.locator("#backupListError"));
    assert.match(list.text, /^ZERIN 프로그램에 연결할 수 없어 백업 목록을 읽지 못했습니다\..*ZERIN을 다시 실행하세요\.$/);
    assert.equal(await page.locator("#backupList tr.empty").innerText(), "백업 목록을 읽지 못했습니다.");
    await page.locator("#diagnosticsError").waitFor();
    const data = await page.locator("#dataPanel").innerText();
    assert.ok(!data.includes("불러오는 중"), data);
    assert.ok(!(await page.locator("#spacePanel").innerText()).includes("불러오는 중"));

    // The exit button asks before it drops the change it could not save, then ends the page.
    page.once("dialog", (d) => {
      assert.match(d.message(), /ZERIN을 다시 실행하세요\.\n\n저장하지 못한 변경을 버리고 종료할까요\?$/);
      d.accept();
    });
    await page.locator("#exitBtn").click();
    await page.getByText("프로그램이 종료되었습니다").waitFor();
  } finally {
    await host.stop();
  }
});

// Mounts a tmpfs of `size` at a new directory; null when this machine does not let us (not root,
// or no mounts in this sandbox).
async function tmpfs(size) {
  if (process.getuid?.() !== 0) return null;
  const dir = await mkdtemp(join(tmpdir(), "zerin-mount-"));
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", `size=${size},mode=0700`, "tmpfs", dir], { stdio: "ignore" });
  } catch {
    await rmdir(dir);
    return null;
  }
  return {
    dir,
    remount: (mode) => execFileSync("mount", ["-o", `remount,${mode}`, dir]),
    async release() {
      execFileSync("umount", [dir]);
      await rmdir(dir);
    },
  };
}

const canMount = await (async () => {
  const m = await tmpfs("1m");
  await m?.release();
  return m !== null;
})();
const NEEDS_MOUNT = canMount ? false : "needs root and mounts (a tmpfs as the data root)";

// The host on a data root inside a tmpfs of `size`, with a saved roster, and a page on it.
async function onTmpfs(size, run) {
  const mount = await tmpfs(size);
  const root = join(mount.dir, "root");
  await mkdir(root);
  const host = await startZerin({ dataRoot: root });
  try {
    await host.seed(rosterDocument(3));
    const page = await openPage(browser, host);
    await waitSaved(page);
    await run({ host, page, mount });
    assert.deepEqual(page.errors, []);
  } finally {
    await host.kill();
    await rm(root, { recursive: true, force: true }).catch(() => {});
    await mount.release();
  }
}

test("a read-only data folder is named, and the change is saved once the folder can be written", { skip: NEEDS_MOUNT }, () =>
  onTmpfs("8m", async ({ host, page, mount }) => {
    const before = await host.diskText();
    mount.remount("ro");
    await counter(page).click();
    const f = await failureOf(page.locator("#saveError"));
    assert.match(f.text, /^데이터 폴더가 읽기 전용이라 저장하지 못했습니다\. .*다시 시도하세요\.$/);
    assert.match(f.detail, /Read-only file system$/);
    assert.equal(await host.diskText(), before, "nothing changed on disk");
    mount.remount("rw");
    await page.locator("#saveRetry").click();
    await waitSaved(page);
    assert.equal((await host.disk()).characters[1].weekly.expeditionUsed, 1 + 1);
  }));

test("a full disk is named with where to free space, and the change is saved once there is room", { skip: NEEDS_MOUNT }, () =>
  onTmpfs("2m", async ({ host, page, mount }) => {
    const before = await host.diskText();
    const filler = join(mount.dir, "filler");
    try {
      execFileSync("dd", ["if=/dev/zero", `of=${filler}`, "bs=64k"], { stdio: "ignore" });
    } catch {
      // dd ends with "No space left on device": the disk is full.
    }
    await counter(page).click();
    const f = await failureOf(page.locator("#saveError"));
    assert.match(f.text, /^디스크 공간이 부족해 저장하지 못했습니다\. 디스크 공간을 비운 뒤 다시 시도하세요\. 설정의 "저장 공간"/);
    assert.match(f.detail, /No space left on device$/);
    assert.equal(await host.diskText(), before);
    await rm(filler);
    await page.locator("#saveRetry").click();
    await waitSaved(page);
    assert.equal((await host.disk()).characters[1].weekly.expeditionUsed, 1 + 1);
  }));
