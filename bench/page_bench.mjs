// Benchmark of the page with a full roster: 64 characters, each with a year of daily growth
// snapshots, in Debian's chromium against a real `zerin -serve-only`. Prints, as medians of
// several runs and beside a baseline measured in the same run:
//   show   navigation to the page showing the document (readiness), against the empty document;
//   count  one click on a counter until its row shows it (in the page), against a click on a view
//          tab that changes nothing;
//   save   one click until the document is saved (the debounce included), against the same
//          document posted straight to the API from node; with two of its parts: the debounce and
//          the page's request as Resource Timing sees it (the rest is the page handing the
//          multi-megabyte body to the browser, encoding the changed members, and drawing).
//   json   reading and writing the whole document's text in the page (js/json.js); a save
//          encodes only the members that changed (store.js);
//   growth the growth view opened on a fresh page until the roster's chart is drawn (the chart
//          library loaded, every character's year summed by day), against one character's chart
//          drawn next.
//     node bench/page_bench.mjs [--runs N]      (ZERIN_BIN names the host; default build/bin/zerin)
import { startZerin, launchBrowser, openPage } from "../tests/web/support/zerin.mjs";
import { rosterDocument } from "../tests/web/support/roster.mjs";

const runs = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1).padStart(8)} ms`;

async function showTime(browser, host) {
  const context = await browser.newContext({ viewport: { width: 1054, height: 1026 } });
  const page = await context.newPage();
  const start = performance.now();
  await page.goto(host.url);
  await page.waitForFunction(() => window.__ZERIN_UI_READY === true, null, { polling: "raf" });
  const elapsed = performance.now() - start;
  await context.close();
  return elapsed;
}

// One click handled and drawn, timed inside the page (the page draws synchronously).
const clickTime = (selector) => {
  const target = document.querySelector(selector);
  const start = performance.now();
  target.click();
  return performance.now() - start;
};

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
  try {
    await empty.seed({ schemaVersion: 33, characters: [] });
    await host.seed(fullText);
    const show = { full: [], empty: [] };
    for (let i = 0; i < runs; i++) {
      show.empty.push(await showTime(browser, empty));
      show.full.push(await showTime(browser, host));
    }

    const page = await openPage(browser, host);
    await page.waitForFunction(() => document.getElementById("saveState").dataset.state === "saved");
    const count = { click: [], baseline: [] };
    const save = { total: [], request: [], baseline: [] };
    for (let i = 0; i < runs; i++) {
      const id = `c-${String(i + 10).padStart(2, "0")}`;
      count.baseline.push(await page.evaluate(clickTime, 'nav.tabs [data-view="characters"]'));
      const start = performance.now();
      count.click.push(await page.evaluate(clickTime, `#characterRows tr[data-character-id="${id}"] [data-counter="sanctuary3"]`));
      await page.waitForFunction(() => document.getElementById("saveState").dataset.state === "saved", null, { polling: "raf" });
      save.total.push(performance.now() - start);
      save.request.push(await page.evaluate(() => {
        const posts = performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/api/state") && e.initiatorType === "fetch");
        const last = posts.at(-1);
        performance.clearResourceTimings();
        return last.responseEnd - last.startTime;
      }));

      const direct = performance.now();
      const r = await fetch(new URL("api/state", host.url), { method: "POST", body: await host.diskText() });
      if (!r.ok) throw new Error(`baseline save: ${r.status}`);
      save.baseline.push(performance.now() - direct);
    }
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

    const kib = (fullText.length / 1024).toFixed(0);
    console.log(`page benchmark: 64 characters with 365 growth snapshots each (${kib} KiB of JSON), ${runs} runs, medians`);
    console.log(`show      full document ${ms(median(show.full))}   baseline: empty document ${ms(median(show.empty))}`);
    console.log(`count     click drawn   ${ms(median(count.click))}   baseline: tab click      ${ms(median(count.baseline))}`);
    console.log(`save      click saved   ${ms(median(save.total))}   baseline: direct POST    ${ms(median(save.baseline))}`);
    console.log(`          of which: debounce ${ms(SAVE_DEBOUNCE_MS)}, the page's request ${ms(median(save.request))}`);
    console.log(`json      read in page  ${ms(median(json.read))}   write in page ${ms(median(json.write))}   (${json.native ? "engine parser with source text" : "lossless-json"})`);
    console.log(`growth    roster chart  ${ms(median(growth.roster))}   baseline: one character  ${ms(median(growth.one))}`);
  } finally {
    await host.stop();
    await empty.stop();
    await browser.close();
  }
}

await main();
