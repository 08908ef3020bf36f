// A real `zerin -serve-only` on a data root of its own, and Debian's chromium driven by
// playwright-core, for the page tests, the screenshots and the page benchmark.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const SOURCE_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const ZERIN = process.env.ZERIN_BIN || join(SOURCE_DIR, "build/bin/zerin");
const CHROMIUM = process.env.ZERIN_CHROMIUM || "/usr/bin/chromium";

// Starts the host on a fresh data root (or on `dataRoot`, as a later start of the program), with
// `env` added to its environment. `stop` ends it and removes the data root unless told to keep it;
// `kill` ends it at once, as a crash would.
export async function startZerin({ env = {}, dataRoot: given = "" } = {}) {
  const dataRoot = given || (await mkdtemp(join(tmpdir(), "zerin-web-")));
  const child = spawn(ZERIN, ["-serve-only", "-base-dir", SOURCE_DIR, "-data-root", dataRoot], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const url = await new Promise((resolveUrl, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`zerin printed no URL: ${stderr}`)), 15000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) {
        clearTimeout(timer);
        resolveUrl(m[0]);
      }
    });
    child.on("exit", (code) => reject(new Error(`zerin ended (${code}): ${stderr}`)));
  });
  const dataFile = join(dataRoot, "profiles", "local-default", "data.json");
  return {
    url,
    dataRoot,
    dataFile,
    // The document on disk, as text ("" when none was saved yet).
    async diskText() {
      return readFile(dataFile, "utf8").catch(() => "");
    },
    async disk() {
      const text = await this.diskText();
      return text ? JSON.parse(text) : null;
    },
    // Saves a document through the API, as the page would.
    async seed(doc) {
      const body = typeof doc === "string" ? doc : JSON.stringify(doc);
      const r = await fetch(new URL("api/state", url), { method: "POST", body, headers: { "Content-Type": "application/json" } });
      if (!r.ok) throw new Error(`seed: ${r.status} ${await r.text()}`);
    },
    async kill(signal = "SIGKILL") {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const ended = new Promise((r) => child.once("exit", r));
      child.kill(signal);
      await ended;
    },
    async stop({ keepData = false } = {}) {
      await this.kill("SIGTERM");
      if (!keepData) await rm(dataRoot, { recursive: true, force: true });
    },
  };
}

// Runs `fn(host)` on a host started with `options` (as startZerin takes them), and stops the host
// and removes its data root afterwards, whatever `fn` did.
export async function withHost(fn, options) {
  const host = await startZerin(options);
  try {
    return await fn(host);
  } finally {
    await host.stop();
  }
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
  });
}

// A page on the host's URL, ready (or failed: the fatal text is thrown). `beforeLoad` runs on
// the fresh page first (a test clock, request routes).
export async function openPage(browser, host, { width = 1054, height = 1026, beforeLoad } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, locale: "ko-KR" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.errors = errors;
  if (beforeLoad) await beforeLoad(page);
  await page.goto(host.url);
  await waitReady(page);
  return page;
}

export async function waitReady(page) {
  await page.waitForFunction(() => window.__ZERIN_UI_READY === true || !document.getElementById("fatal").hidden);
  const fatal = await page.evaluate(() => (document.getElementById("fatal").hidden ? "" : document.getElementById("fatalText").textContent));
  if (fatal) throw new Error(`page failed: ${fatal}`);
}

// Waits until the page shows its document saved.
export async function waitSaved(page) {
  await page.waitForFunction(() => document.getElementById("saveState")?.dataset.state === "saved");
}

// Polls `check` (may be async) until it gives a true value, and returns it; throws once the hang
// guard has passed without it, so that a test whose event never comes fails instead of hanging.
// Not a limit on how slow the machine may be.
export const HANG_GUARD_MS = 30000;
export async function waitUntil(check, what = "the awaited event") {
  const until = Date.now() + HANG_GUARD_MS;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`never happened: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
