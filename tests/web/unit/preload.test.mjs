// The page's start: ZERIN.html preloads every module that js/main.js imports, directly or through
// others, and nothing more. A module missing from the list is fetched only when its importer has
// been read (one more round trip at start); one listed but no longer imported is fetched for
// nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), "../../../web");
// Static imports and re-exports; `import(…)` (loaded when needed) is left out.
const IMPORT = /^\s*(?:import|export)\s[^;]*?from\s+["']([^"']+)["']|^\s*import\s+["']([^"']+)["']/gms;

function importedBy(entry) {
  const seen = new Set();
  const visit = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    for (const m of readFileSync(file, "utf8").matchAll(IMPORT)) visit(resolve(dirname(file), m[1] ?? m[2]));
  };
  visit(entry);
  seen.delete(entry);
  return [...seen].map((f) => relative(WEB, f).replaceAll("\\", "/")).sort();
}

test("the page preloads exactly the modules its entry imports", () => {
  const page = readFileSync(resolve(WEB, "ZERIN.html"), "utf8");
  const listed = [...page.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]);
  assert.equal(new Set(listed).size, listed.length, "listed once each");
  assert.deepEqual([...listed].sort(), importedBy(resolve(WEB, "js/main.js")));
});
