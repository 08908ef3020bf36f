// The save queue of the document store, on a hand-driven clock and a fake server: a burst is one
// save, never two in flight, the last change always saved, a failure kept and retried.
import { test } from "node:test";
import assert from "node:assert/strict";
import { DocumentStore } from "../../../web/js/store.js";
import { parseJson } from "../../../web/js/json.js";

function fixture({ failWith = null } = {}) {
  const timers = new Map();
  let nextTimer = 1;
  const server = { posts: [], inFlight: 0, maxInFlight: 0, pending: [], failWith };
  const api = async (url, { method = "GET", body } = {}) => {
    if (method === "GET") return parseJson('{"schemaVersion": 33, "characters": []}');
    server.inFlight++;
    server.maxInFlight = Math.max(server.maxInFlight, server.inFlight);
    await new Promise((resolve) => server.pending.push(resolve));
    server.inFlight--;
    server.posts.push(parseJson(typeof body === "string" ? body : await body.text()));
    if (server.failWith) throw new Error(server.failWith);
    return { ok: true };
  };
  const store = new DocumentStore({
    api,
    setTimer: (fn) => (timers.set(nextTimer, fn), nextTimer++),
    clearTimer: (id) => timers.delete(id),
  });
  const fireTimers = () => {
    const due = [...timers.values()];
    timers.clear();
    due.forEach((fn) => fn());
  };
  // Lets the server answer every request waiting for it, and the store run on.
  const answer = async () => {
    await new Promise((r) => setImmediate(r));
    while (server.pending.length) {
      server.pending.shift()();
      await new Promise((r) => setImmediate(r));
    }
  };
  const mark = (n) => store.update((d) => void (d.mark = n));
  return { store, server, fireTimers, answer, mark };
}

test("a burst of changes is one save of the last state", async () => {
  const { store, server, fireTimers, answer, mark } = fixture();
  await store.load();
  for (let i = 1; i <= 5; i++) mark(i);
  assert.equal(store.status, "pending");
  fireTimers();
  await answer();
  assert.equal(server.posts.length, 1);
  assert.equal(Number(server.posts[0].mark), 5);
  assert.equal(store.status, "saved");
});

test("changes during a save wait for it and are saved after it", async () => {
  const { store, server, fireTimers, answer, mark } = fixture();
  await store.load();
  mark(1);
  fireTimers();
  assert.equal(store.status, "saving");
  mark(2);
  mark(3);
  fireTimers(); // the debounce ends while the first save is still out
  await answer();
  assert.equal(server.maxInFlight, 1);
  assert.deepEqual(server.posts.map((p) => Number(p.mark)), [1, 3]);
  assert.equal(store.status, "saved");
});

test("a failed save is kept with the server's text and retried", async () => {
  const { store, server, fireTimers, answer, mark } = fixture({ failWith: "캐릭터는 최대 64명까지 저장할 수 있습니다" });
  await store.load();
  mark(1);
  fireTimers();
  await answer();
  assert.equal(store.status, "failed");
  assert.equal(store.error.message, "캐릭터는 최대 64명까지 저장할 수 있습니다");
  assert.ok(store.dirty);
  server.failWith = null;
  const retried = store.flush();
  await answer();
  await retried;
  assert.equal(store.status, "saved");
  assert.equal(server.posts.length, 2);
  assert.equal(Number(server.posts[1].mark), 1);
});

test("a change that changes nothing saves nothing", async () => {
  const { store, fireTimers, answer, server } = fixture();
  await store.load();
  assert.equal(store.update(() => false), false);
  fireTimers();
  await answer();
  assert.equal(server.posts.length, 0);
  assert.equal(store.status, "saved");
});

test("the encoded document equals the document's own JSON, before and after changes", async () => {
  const { encodeDocument } = await import("../../../web/js/store.js");
  const { stringifyJson } = await import("../../../web/js/json.js");
  const doc = parseJson('{"a": 2.50, "big": 12345678901234567890, "list": [1, {"x": null}], "s": "t<", "o": {"k": true}}');
  const cache = new WeakMap();
  assert.equal(encodeDocument(doc, cache), stringifyJson(doc));
  doc.list = [...doc.list, 3];
  doc.n = 1;
  assert.equal(encodeDocument(doc, cache), stringifyJson(doc));
  assert.deepEqual(parseJson(encodeDocument(doc, cache)), doc);
});

test("a change to the draft alone waits longer, and never puts off a change already waiting", async () => {
  const delays = [];
  const store = new DocumentStore({
    api: async () => parseJson('{"schemaVersion": 33, "characters": []}'),
    debounceMs: 400,
    draftDebounceMs: 1500,
    setTimer: (fn, ms) => delays.push(ms),
    clearTimer: () => {},
  });
  await store.load();
  store.update((d) => void (d.draft = { a: 1 }), { draft: true });
  store.update((d) => void (d.draft = { a: 2 }), { draft: true });
  store.update((d) => void (d.mark = 1));
  store.update((d) => void (d.draft = { a: 3 }), { draft: true });
  assert.deepEqual(delays, [1500, 1500, 400], "the last draft change keeps the counted change's timer");
});

test("a large member is set aside as its text only where it is one top-level object or array", async () => {
  const { setAsideMember } = await import("../../../web/js/json.js");
  const cases = [
    ['{"a":1,"g":{"x":[1,2.50]},"b":"}"}', ['{"a":1,"g":null,"b":"}"}', '{"x":[1,2.50]}']],
    ['{ "g" : [ {"s":"a\\"]{"} ] , "z":{"g":{}}}', ['{ "g" : null , "z":{"g":{}}}', '[ {"s":"a\\"]{"} ]']],
    ['{"s":"\\\\","g":{}}', ['{"s":"\\\\","g":null}', "{}"]],
    ['{"note":"g","x":{"g":[1]}}', null], // only inside another member, or as a value
    ['{"g":{},"g":{"a":1}}', null], // twice: the parser's last one counts, so read it all
    ['{"g":12345678901234567890}', null], // not an object or an array
    ['{"g":{"a":1}', null], // malformed: left to the parser to refuse
  ];
  for (const [text, want] of cases) assert.deepEqual(setAsideMember(text, "g"), want, text);
});

test("a document read with its growth history set aside saves and reads it exactly", async () => {
  const { readDocument, encodeDocument } = await import("../../../web/js/store.js");
  const text = '{"schemaVersion":33,"growthHistory":{"c-01":[{"combatPower":123.400,"big":12345678901234567890}]},"characters":[]}';
  const unread = readDocument(text);
  assert.equal(encodeDocument(unread), text, "unread, its text is saved as it came");
  const cache = new WeakMap();
  const read = readDocument(text, cache);
  assert.equal(read.growthHistory["c-01"][0].combatPower.toString(), "123.400");
  assert.equal(read.growthHistory, read.growthHistory, "parsed once");
  assert.equal(encodeDocument(read, cache), text);
  assert.deepEqual(Object.keys(read), ["schemaVersion", "growthHistory", "characters"]);
  read.growthHistory = { ...read.growthHistory, "c-02": [] };
  assert.deepEqual(parseJson(encodeDocument(read, cache)).growthHistory["c-02"], []);
  const changed = readDocument(text);
  changed.growthHistory = {};
  assert.equal(encodeDocument(changed), '{"schemaVersion":33,"growthHistory":{},"characters":[]}');
});

test("a save's body is the document's text, a long member's part made once while it is unchanged", async () => {
  const { readDocument, encodeDocument, encodeDocumentBlob, BLOB_MEMBER_CHARS } = await import("../../../web/js/store.js");
  const history = JSON.stringify({ "c-01": Array.from({ length: BLOB_MEMBER_CHARS / 10 }, (_, i) => ({ n: i, t: "성장" })) });
  const text = `{"schemaVersion":33,"growthHistory":${history},"characters":[{"id":"c-01","combatPower":123.400}]}`;
  const made = [];
  const blobs = new WeakMap();
  const watched = { get: (k) => blobs.get(k), set: (k, v) => (made.push(v), blobs.set(k, v)) };
  for (const read of [false, true]) {
    const cache = new WeakMap();
    const doc = readDocument(text, cache);
    if (read) assert.ok(doc.growthHistory["c-01"].length > 0);
    made.length = 0;
    for (const count of [1, 2]) {
      doc.characters = [{ ...doc.characters[0], count }];
      const body = encodeDocumentBlob(doc, cache, watched);
      assert.equal(body.type, "application/json");
      assert.equal(await body.text(), encodeDocument(doc, cache), read ? "parsed" : "set aside");
    }
    assert.equal(made.length, 1, "the growth history's part is made at the first save only");
  }
  assert.equal(await encodeDocumentBlob({}).text(), "{}");
});
