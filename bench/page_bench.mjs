// Benchmark of the page with a full roster: 64 characters, each with a year of daily growth
// snapshots, in Debian's chromium against a real `zerin -serve-only`. Prints, as medians and spreads
// of runs alternating with a floor measured in the same run, and one `goal |` line per goal:
//   show   navigation to the page showing the document (readiness), against the empty document;
//          with the document's answer's first and last byte and the page's own work after it;
//   click  a click on a counter to the next frame (the next requestAnimationFrame callback) and to
//          after that frame's paint (a task posted from it), p50 and p90, against a page of one
//          button counting its clicks; with where the time went (the browser's own counters of
//          script, style and layout time, per click);
//   save   a click until the page shows the document saved (the debounce included), against the
//          same document posted straight to the API from node; with the page's request as
//          Resource Timing sees it;
//   import a 9 MB file (the same roster with own tasks and 26 past weeks, indented as a file kept
//          by hand) imported through the settings' import: the file chosen to the confirmation,
//          the confirmation to the roster shown, and then a click to saved, against the file and
//          the document it became posted straight to the API;
//   json   reading and writing the whole document's text in the page (js/json.js); a save
//          encodes only the members that changed (store.js);
//   growth the growth view opened on a fresh page until the roster's chart is drawn (the chart
//          library loaded, every character's year summed by day), against one character's chart
//          drawn next.
//     node bench/page_bench.mjs [--runs N]      (ZERIN_BIN names the host; default build/bin/zerin)
import { startZerin, launchBrowser, openPage } from "../tests/web/support/zerin.mjs";
import { rosterDocument, withOwnTasks, pastWeeks } from "../tests/web/support/roster.mjs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

const runs = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 5;
const FRAME_MS = 1000 / 60;
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const quantile = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const median = (xs) => quantile(xs, 0.5);
const ms = (x) => `${x.toFixed(1).padStart(8)} ms`;
const spread = (xs) => `(${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)})`;
const figure = (x) => `${x.toFixed(1)} ms`;

// One line of the goals' table (bench/goal.h): `ratio` against `target`, or, where the goal is a
// time of its own, `ours` against `limitMs`.
function goal(what, ours, baseline, { ratio = ours / baseline, target, limitMs }) {
  const met = limitMs !== undefined ? ours <= limitMs : ratio <= target;
  const wanted = limitMs !== undefined ? `<= ${limitMs.toFixed(1)} ms` : `<= ${target.toFixed(2)}`;
  console.log(`goal | ${what} | ${figure(ours)} | ${figure(baseline)} | ${ratio.toFixed(2)} | ${wanted} | ${met ? "met" : "NOT MET"}`);
}

async function showTime(browser, host) {
  const context = await browser.newContext({ viewport: { width: 1054, height: 1026 } });
  const page = await context.newPage();
  const start = performance.now();
  await page.goto(host.url);
  const ready = await page.waitForFunction(() => window.__ZERIN_UI_READY === true && performance.now(), null, { polling: "raf" });
  const elapsed = performance.now() - start;
  // Where the time went, on the page's clock: the document's answer (its first and last byte) and
  // the page's own work after it and after the modules ran.
  const parts = await page.evaluate((readyAt) => {
    const state = performance.getEntriesByType("resource").find((e) => e.name.endsWith("/api/state"));
    const modules = performance.getEntriesByType("navigation")[0].domContentLoadedEventStart;
    return { firstByte: state.responseStart, lastByte: state.responseEnd, after: readyAt - Math.max(state.responseEnd, modules) };
  }, await ready.jsonValue());
  await context.close();
  return { elapsed, ...parts };
}

// In the page: from just before an input on `selector` ("click" or "contextmenu") to the next
// frame and to after that frame's paint (a task posted from the frame's callback runs once the
// frame is handed on), and with `untilSaved`, to the page showing the document saved. The input
// comes early in a frame, as the same for the floor and the page.
const inputTimes = ({ selector, input, untilSaved }) => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => {
  const target = document.querySelector(selector);
  const status = document.getElementById("saveState");
  const times = {};
  const finish = () => {
    if (times.paint === undefined || (untilSaved && times.saved === undefined)) return;
    observer?.disconnect();
    resolve(times);
  };
  const observer = untilSaved ? new MutationObserver(() => {
    if (status.dataset.state !== "saved" || times.saved !== undefined) return;
    times.saved = performance.now() - start;
    finish();
  }) : null;
  observer?.observe(status, { attributes: true, attributeFilter: ["data-state"] });
  const start = performance.now();
  if (input === "click") target.click();
  else target.dispatchEvent(new MouseEvent(input, { bubbles: true, cancelable: true }));
  requestAnimationFrame(() => {
    times.frame = performance.now() - start;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      times.paint = performance.now() - start;
      finish();
    };
    channel.port2.postMessage(0);
  });
}, 0)));

// A page of one button counting its clicks: the floor of a click drawn.
const FLOOR_PAGE = `<!doctype html><html lang="ko"><body><button id="one" type="button">0</button>
<script>document.getElementById("one").onclick = (e) => (e.currentTarget.textContent = String(Number(e.currentTarget.textContent) + 1));</script></body></html>`;

const counterOf = (i) => `#characterRows tr[data-character-id="c-${String(i + 1).padStart(2, "0")}"] [data-counter="sanctuary3"]`;

// The browser's own counters of the time spent in script, style and layout, per input, over `n`
// inputs made by `each(i)`: read around each input alone, so that a save starting between two
// inputs is not counted.
async function whereTimeGoes(page, n, each) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const read = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const names = { script: "ScriptDuration", style: "RecalcStyleDuration", layout: "LayoutDuration", task: "TaskDuration" };
  const sum = { script: 0, style: 0, layout: 0, task: 0 };
  for (let i = 0; i < n; i++) {
    const before = await read();
    await each(i);
    const after = await read();
    for (const [k, name] of Object.entries(names)) sum[k] += ((after[name] - before[name]) * 1000) / n;
  }
  await cdp.detach();
  return sum;
}

// The time the host takes for a POST of `body` to /api/state, from node.
async function directSave(host, body) {
  const start = performance.now();
  const r = await fetch(new URL("api/state", host.url), { method: "POST", body, headers: { "Content-Type": "application/json" } });
  if (!r.ok) throw new Error(`direct save: ${r.status} ${await r.text()}`);
  return performance.now() - start;
}

// The import file: 64 characters with a year of growth history, two own tasks and 26 past weeks,
// indented.
function importText() {
  const doc = withOwnTasks(rosterDocument(64, { historyDays: 365 }));
  doc.weekHistory = pastWeeks(doc, 26, new Date().toISOString());
  return JSON.stringify(doc, null, 2);
}

// `path` imported through the page on a host holding the empty document, then `clicks` counters
// clicked each until saved; the host's own saves of the file and of the document it became are
// taken between the clicks.
async function importTimes(browser, host, path, text, clicks) {
  await host.seed({ schemaVersion: 33, characters: [] });
  const page = await openPage(browser, host);
  await page.evaluate(() => setView("settings"));
  let start = performance.now();
  await page.locator("#importFile").setInputFiles(path);
  await page.locator("#confirmOk").waitFor();
  const checked = performance.now() - start;
  start = performance.now();
  const confirmedAt = await page.evaluate(() => performance.now());
  await page.locator("#confirmOk").click();
  await page.locator(".notice").getByText("파일을 가져왔습니다", { exact: false }).waitFor();
  await page.evaluate(() => setView("characters"));
  await page.waitForFunction(() => document.querySelectorAll("#characterRows tr[data-character-id]").length === 64);
  const opened = performance.now() - start;
  // The host's part of it: the file's save and the read of the document it became.
  const answers = await page.evaluate((since) => performance.getEntriesByType("resource")
    .filter((e) => e.name.endsWith("/api/state") && e.startTime > since).slice(0, 2)
    .reduce((sum, e) => sum + e.responseEnd - e.startTime, 0), confirmedAt);
  await page.waitForFunction(() => document.getElementById("saveState").dataset.state === "saved");
  const saved = [];
  const fileSave = [];
  const docSave = [];
  for (let i = 0; i < clicks; i++) {
    saved.push((await page.evaluate(inputTimes, { selector: counterOf(i), input: "click", untilSaved: true })).saved);
    fileSave.push(await directSave(host, text));
    docSave.push(await directSave(host, await host.diskText()));
  }
  await page.context().close();
  return { checked, opened, answers, saved, fileSave, docSave };
}

// The growth view on a fresh page: the roster's chart, then one character's.
async function growthTimes(browser, host) {
  const page = await openPage(browser, host);
  const drawn = () => page.waitForFunction(() => {
    const chart = document.getElementById("growthChart");
    return chart && !chart.dataset.seen && chart.querySelector("canvas");
  }, null, { polling: "raf" });
  let start = performance.now();
  await page.evaluate(() => setView("growth"));
  await drawn();
  const roster = performance.now() - start;
  await page.evaluate(() => (document.getElementById("growthChart").dataset.seen = "1"));
  start = performance.now();
  await page.selectOption("#growthCharacter", "c-05");
  await drawn();
  const one = performance.now() - start;
  await page.context().close();
  return { roster, one };
}

async function main() {
  const browser = await launchBrowser();
  const full = rosterDocument(64, { historyDays: 365 });
  const fullText = JSON.stringify(full);
  const empty = await startZerin();
  const host = await startZerin();
  const other = await startZerin();
  try {
    await empty.seed({ schemaVersion: 33, characters: [] });
    await host.seed(fullText);
    const show = { full: [], empty: [] };
    for (let i = 0; i < runs; i++) {
      show.empty.push(await showTime(browser, empty));
      show.full.push(await showTime(browser, host));
    }
    const shown = (k, part) => show[k].map((t) => t[part]);

    const page = await openPage(browser, host);
    await page.waitForFunction(() => document.getElementById("saveState").dataset.state === "saved");
    const floorContext = await browser.newContext({ viewport: { width: 1054, height: 1026 } });
    const floor = await floorContext.newPage();
    await floor.setContent(FLOOR_PAGE);
    // Each sample counts one more run on another character's counter; the floor's click alternates
    // with the page's, and the page's save with the same document posted from here.
    const clicks = Math.min(64, Math.max(20, runs * 4));
    const click = { frame: [], paint: [], floorFrame: [], floorPaint: [] };
    const save = { total: [], request: [], baseline: [] };
    for (let i = 0; i < clicks; i++) {
      const f = await floor.evaluate(inputTimes, { selector: "#one", input: "click" });
      click.floorFrame.push(f.frame);
      click.floorPaint.push(f.paint);
      const t = await page.evaluate(inputTimes, { selector: counterOf(i), input: "click", untilSaved: true });
      click.frame.push(t.frame);
      click.paint.push(t.paint);
      save.total.push(t.saved);
      save.request.push(await page.evaluate(() => {
        const posts = performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/api/state") && e.initiatorType === "fetch");
        const last = posts.at(-1);
        performance.clearResourceTimings();
        return last.responseEnd - last.startTime;
      }));
      if (i < runs) save.baseline.push(await directSave(host, await host.diskText()));
    }
    // The same counters taken back by right clicks in a burst (one save at its end), counted by the
    // browser; and as many clicks on the floor.
    const spent = await whereTimeGoes(page, clicks, (i) => page.evaluate(inputTimes, { selector: counterOf(i), input: "contextmenu" }));
    const floorSpent = await whereTimeGoes(floor, clicks, () => floor.evaluate(inputTimes, { selector: "#one", input: "click" }));
    await page.waitForFunction(() => document.getElementById("saveState").dataset.state === "saved");
    await floorContext.close();
    const json = await page.evaluate(async (n) => {
      const { parseJson, stringifyJson } = await import("/js/json.js");
      const text = await (await fetch("/api/state")).text();
      const read = [], write = [];
      for (let i = 0; i < n; i++) {
        let t = performance.now();
        const doc = parseJson(text);
        read.push(performance.now() - t);
        t = performance.now();
        stringifyJson(doc);
        write.push(performance.now() - t);
      }
      return { read, write, native: typeof JSON.rawJSON === "function" };
    }, runs);
    const { SAVE_DEBOUNCE_MS } = await import("../web/js/store.js");
    await page.context().close();
    const growth = { roster: [], one: [] };
    for (let i = 0; i < runs; i++) {
      const t = await growthTimes(browser, host);
      growth.roster.push(t.roster);
      growth.one.push(t.one);
    }

    const imported = { checked: [], opened: [], answers: [], saved: [], fileSave: [], docSave: [] };
    const text = importText();
    const dir = await mkdtemp(join(tmpdir(), "zerin-import-"));
    try {
      const path = join(dir, "zerin-import.json");
      await writeFile(path, text);
      for (let i = 0; i < Math.max(2, Math.ceil(runs / 2)); i++) {
        const t = await importTimes(browser, other, path, text, Math.max(3, runs));
        for (const [k, v] of Object.entries(t)) imported[k].push(...[v].flat());
      }
    } finally {
      await rm(dir, { recursive: true, force: true });
    }

    const kib = (fullText.length / 1024).toFixed(0);
    const p = (xs) => `p50 ${ms(quantile(xs, 0.5))} p90 ${ms(quantile(xs, 0.9))}`;
    const parts = (t) => `script ${t.script.toFixed(1)}, style ${t.style.toFixed(1)}, layout ${t.layout.toFixed(1)}, all tasks ${t.task.toFixed(1)} ms`;
    console.log(`page benchmark: 64 characters with 365 growth snapshots each (${kib} KiB of JSON), ${runs} runs, ${clicks} clicks; medians (min–max)`);
    const showParts = (k) => `answer ${ms(median(shown(k, "firstByte")))} to ${ms(median(shown(k, "lastByte")))}, then ${ms(median(shown(k, "after")))} ${spread(shown(k, "after"))}`;
    console.log(`show      full document ${ms(median(shown("full", "elapsed")))} ${spread(shown("full", "elapsed"))}   floor: empty document ${ms(median(shown("empty", "elapsed")))} ${spread(shown("empty", "elapsed"))}`);
    console.log(`          of which: the document's ${showParts("full")}; floor: ${showParts("empty")}`);
    console.log(`click     next frame    ${p(click.frame)} ${spread(click.frame)}   floor: one button ${p(click.floorFrame)} ${spread(click.floorFrame)}`);
    console.log(`          after paint   ${p(click.paint)} ${spread(click.paint)}   floor: one button ${p(click.floorPaint)} ${spread(click.floorPaint)}`);
    console.log(`          per click: ${parts(spent)}; floor: ${parts(floorSpent)}`);
    console.log(`save      click saved   ${ms(median(save.total))} ${spread(save.total)}   floor: direct POST ${ms(median(save.baseline))} ${spread(save.baseline)}`);
    console.log(`          of which: debounce ${ms(SAVE_DEBOUNCE_MS)}, the page's request ${ms(median(save.request))} ${spread(save.request)}`);
    const mib = (Buffer.byteLength(text) / 1048576).toFixed(1);
    console.log(`import    ${mib} MiB file: chosen to confirmation ${ms(median(imported.checked))} ${spread(imported.checked)}   confirmed to shown ${ms(median(imported.opened))} ${spread(imported.opened)}`);
    console.log(`          of which the host's answers to its save and the next read ${ms(median(imported.answers))} ${spread(imported.answers)}`);
    console.log(`          click saved   ${ms(median(imported.saved))} ${spread(imported.saved)}   floor: direct POST ${ms(median(imported.docSave))} ${spread(imported.docSave)} (of the file ${ms(median(imported.fileSave))})`);
    console.log(`json      read in page  ${ms(median(json.read))}   write in page ${ms(median(json.write))}   (${json.native ? "engine parser with source text" : "lossless-json"})`);
    console.log(`growth    roster chart  ${ms(median(growth.roster))}   baseline: one character  ${ms(median(growth.one))}`);
    goal("page load to ready, a year of history (vs. empty document)", median(shown("full", "elapsed")), median(shown("empty", "elapsed")), { target: 1.2 });
    goal("counter click to the next frame p90 (vs. one button)", quantile(click.frame, 0.9), quantile(click.floorFrame, 0.9), { limitMs: FRAME_MS });
    goal("counter click to after its paint p90 (vs. one button)", quantile(click.paint, 0.9), quantile(click.floorPaint, 0.9), { limitMs: FRAME_MS });
    // Saved within the debounce and twice the host's own save of the same document.
    const saveBase = median(save.baseline);
    goal("click to saved (vs. debounce + direct POST)", median(save.total), SAVE_DEBOUNCE_MS + saveBase,
      { ratio: (median(save.total) - SAVE_DEBOUNCE_MS) / saveBase, target: 2 });
    const importBase = median(imported.docSave);
    goal(`click to saved, ${mib} MiB imported (vs. debounce + direct POST)`, median(imported.saved), SAVE_DEBOUNCE_MS + importBase,
      { ratio: (median(imported.saved) - SAVE_DEBOUNCE_MS) / importBase, target: 2 });
  } finally {
    await host.stop();
    await empty.stop();
    await other.stop();
    await browser.close();
  }
}

await main();
