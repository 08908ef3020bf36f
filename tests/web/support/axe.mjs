// axe-core (npm, pinned in package-lock.json), injected into a page under test: the accessibility
// findings a player with a screen reader or a keyboard would meet.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";

const source = readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// The serious and critical findings on the page as it stands, one line each: the rule, what it
// says and where ("color-contrast: … at #saveState").
export async function seriousFindings(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(await source);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id} (${v.impact}): ${v.help} at ${v.nodes.slice(0, 3).join(", ")}${v.nodes.length > 3 ? ` and ${v.nodes.length - 3} more` : ""}`);
}
