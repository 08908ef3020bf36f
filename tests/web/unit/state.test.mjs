// The page state: slices replaced and frozen, never edited; one notice per batch; the document's
// changes heard through the same subscription; and a lookup search left behind by the dialog that
// writes nothing into the dialog opened next.
import { test } from "node:test";
import assert from "node:assert/strict";
import { PageState } from "../../../web/js/state.js";
import { DocumentStore } from "../../../web/js/store.js";
import { createActions } from "../../../web/js/actions.js";
import { createLookup, LOOKUP_STATE } from "../../../web/js/controllers/lookup.js";
import { parseJson } from "../../../web/js/json.js";

const DOC = '{"schemaVersion": 33, "characters": [{"id": "c-1", "name": "달빛검객", "server": "바이젤"}, {"id": "c-2", "name": "은하수", "server": "바이젤"}]}';

async function fixture(api = async () => parseJson(DOC), slices = { panel: { open: false, rows: [{ key: "r1", name: "" }] }, view: "a" }) {
  const documents = new DocumentStore({ api, setTimer: () => 0, clearTimer: () => {} });
  const state = new PageState(documents, slices);
  await documents.load();
  const heard = [];
  state.subscribe((s) => heard.push(s.ui));
  return { documents, state, heard };
}

test("a change replaces its slice, frozen to its depth, and leaves the others and the old value as they were", async () => {
  const { state, heard } = await fixture();
  const before = state.ui;
  state.merge("panel", { rows: [...before.panel.rows, { key: "r2", name: "x" }] });
  assert.equal(heard.length, 1);
  assert.notEqual(state.ui.panel, before.panel);
  assert.equal(state.ui.view, before.view);
  assert.deepEqual(before.panel.rows.map((r) => r.key), ["r1"]);
  for (const write of [
    () => (state.ui.view = "b"),
    () => (state.ui.panel.open = true),
    () => state.ui.panel.rows.push({}),
    () => (state.ui.panel.rows[1].name = "y"),
  ]) {
    assert.throws(write, TypeError);
  }
  assert.throws(() => state.set("nowhere", 1), /no slice "nowhere"/);
});

test("setting what a slice holds already is no change", async () => {
  const { state, heard } = await fixture();
  const panel = state.ui.panel;
  state.set("view", "a");
  state.merge("panel", { open: false });
  state.set("panel", (p) => p);
  assert.equal(heard.length, 0);
  assert.equal(state.ui.panel, panel);
});

test("a batch is heard once, after it, even when it throws", async () => {
  const { documents, state, heard } = await fixture();
  state.batch(() => {
    state.set("view", "b");
    state.batch(() => state.merge("panel", { open: true }));
    documents.update((d) => void (d.characters = d.characters.slice(1)));
    assert.equal(heard.length, 0);
  });
  assert.equal(heard.length, 1);
  assert.equal(heard[0].view, "b");
  assert.equal(state.doc.characters.length, 1);
  assert.throws(() => state.batch(() => {
    state.set("view", "c");
    throw new Error("boom");
  }), /boom/);
  assert.equal(heard.length, 2);
  // A change of the document alone is heard too.
  documents.update((d) => void (d.characters = []));
  assert.equal(heard.length, 3);
});

test("a search left behind by closing the dialog writes nothing into the one opened next", async () => {
  const searches = [];
  const api = (url, { signal } = {}) => {
    if (url === "/api/state") return Promise.resolve(parseJson(DOC));
    return new Promise((resolve, reject) => {
      searches.push(resolve);
      signal.addEventListener("abort", () => reject(signal.reason));
    });
  };
  const { documents, state } = await fixture(api, { ...LOOKUP_STATE });
  const actions = createActions(documents);
  const lookup = createLookup({ api, state, actions, notify: () => {}, now: () => 0 });
  const settle = () => new Promise((r) => setImmediate(r));

  lookup.openLink("c-1");
  const first = lookup.search({ name: "달빛검객", server: "바이젤", job: "" });
  lookup.closeLink();
  lookup.openLink("c-2");
  await first;
  assert.deepEqual({ ...state.ui.link, query: undefined },
    { ...LOOKUP_STATE.link, open: true, characterId: "c-2", query: undefined });

  // A search cancelled in the dialog says so; one answered shows its results.
  const cancelled = lookup.search({ name: "은하수", server: "바이젤", job: "" });
  assert.equal(state.ui.link.busy, true);
  lookup.cancelSearch();
  await cancelled;
  assert.equal(state.ui.link.error, "검색을 취소했습니다.");
  assert.equal(state.ui.link.busy, false);
  const answered = lookup.search({ name: "은하수", server: "바이젤", job: "" });
  await settle();
  searches.at(-1)({ results: [{ name: "은하수", server: "바이젤" }] });
  await answered;
  assert.deepEqual(state.ui.link.results, [{ name: "은하수", server: "바이젤" }]);
  assert.equal(state.ui.link.error, "");
});
