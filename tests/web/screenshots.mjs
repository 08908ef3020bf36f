// Pictures of the page to look at: a realistic 20-character roster in the table, the corridor,
// bus and settings views, the guide and a first start, at the window's default size and at 480
// pixels wide.   node tests/web/screenshots.mjs OUTDIR
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { startZerin, launchBrowser, openPage, waitSaved } from "./support/zerin.mjs";
import { rosterDocument } from "./support/roster.mjs";

const out = process.argv[2] || "screenshots";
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

const shots = [
  { name: "table", view: "characters" },
  { name: "table-editing", view: "characters", act: (p) => p.locator('#characterRows tr[data-character-id="c-03"] .name-btn').click() },
  { name: "corridor", view: "corridor" },
  { name: "bus", view: "bus", act: (p) => p.locator('[data-bus-index="0"]').click() },
  { name: "settings", view: "settings" },
  { name: "guide", view: "characters", act: (p) => p.getByRole("button", { name: "사용 설명서" }).click() },
];

await mkdir(out, { recursive: true });
const browser = await launchBrowser();
const host = await startZerin();
try {
  for (const size of SIZES) {
    await host.seed({ schemaVersion: 33, characters: [] });
    const first = await openPage(browser, host, size);
    await first.screenshot({ path: join(out, `first-start-${size.tag}.png`) });
    await first.context().close();

    await host.seed(busRuns(rosterDocument(20)));
    for (const shot of shots) {
      const page = await openPage(browser, host, size);
      await waitSaved(page);
      await page.evaluate((v) => setView(v), shot.view);
      if (shot.act) await shot.act(page);
      await page.waitForTimeout(150);
      const file = join(out, `${shot.name}-${size.tag}.png`);
      await page.screenshot({ path: file });
      console.log(file);
      await page.context().close();
    }
  }
} finally {
  await host.stop();
  await browser.close();
}
