// The document store: holds the state document, applies every change to it, tells the views, and
// saves the whole document. Saving is debounced (a burst of changes is one save), never has two
// saves in flight, and always ends with the last change saved unless a save fails; a failure is
// kept with the server's text until the next save succeeds.
import { parseJson, stringifyJson, setAsideMember } from "./json.js";
import { normalizeDocument } from "./rules/roster.js";

export const SAVE_DEBOUNCE_MS = 400;
// Changes to the draft alone (text typed and not taken yet) wait longer: every save copies the
// document before it aside, and typing should not leave a copy per pause.
export const DRAFT_DEBOUNCE_MS = 1500;

// Members the first view does not read, kept as their text when the document is read and parsed
// the first time something reads them: a year of growth snapshots for 64 characters is megabytes,
// read only by the growth view and by a lookup that records one.
export const LAZY_MEMBERS = Object.freeze(["growthHistory"]);

// The document of `text`, with each of LAZY_MEMBERS that is an object or an array set aside as its
// text: the member reads as its value (parsed on first read, then kept), and `encoded` learns its
// text, so a save that finds it unchanged writes that text again without parsing it.
export function readDocument(text, encoded = new WeakMap()) {
  const aside = [];
  for (const key of LAZY_MEMBERS) {
    const split = setAsideMember(text, key);
    if (!split) continue;
    text = split[0];
    aside.push([key, split[1]]);
  }
  const doc = parseJson(text);
  if (doc === null || typeof doc !== "object" || Array.isArray(doc)) return doc;
  for (const [key, memberText] of aside) {
    const keep = (value) => Object.defineProperty(doc, key, { value, writable: true, enumerable: true, configurable: true });
    const read = () => {
      const value = parseJson(memberText);
      encoded.set(value, memberText);
      keep(value);
      return value;
    };
    read.text = memberText;
    Object.defineProperty(doc, key, { get: read, set: keep, enumerable: true, configurable: true });
  }
  return doc;
}

// The text of `doc`'s member `key` while it is still set aside unread (readDocument), else
// undefined.
function asideText(doc, key) {
  return Object.getOwnPropertyDescriptor(doc, key)?.get?.text;
}

// Each member of `doc` as `[key, text, owner]`, reusing the text of top-level members whose value
// is the same object as at an earlier save (`owner`, the object the text was made from). Changes
// replace the objects they change (actions.js) and never edit a saved object in place, so an
// unchanged member (the growth history, above all, which can be megabytes) is not encoded again
// on every click.
function memberTexts(doc, cache) {
  const members = [];
  for (const key of Object.keys(doc)) {
    const aside = asideText(doc, key);
    if (aside !== undefined) {
      members.push([key, aside, Object.getOwnPropertyDescriptor(doc, key).get]);
      continue;
    }
    const value = doc[key];
    if (value === undefined || typeof value === "function") continue;
    const reusable = value !== null && typeof value === "object";
    let text = reusable ? cache.get(value) : undefined;
    if (text === undefined) {
      text = stringifyJson(value);
      if (reusable) cache.set(value, text);
    }
    members.push([key, text, reusable ? value : null]);
  }
  return members;
}

// The document's JSON text (memberTexts).
export function encodeDocument(doc, cache = new WeakMap()) {
  return `{${memberTexts(doc, cache).map(([key, text]) => `${JSON.stringify(key)}:${text}`).join(",")}}`;
}

// A member's text this long goes into a save as a Blob of its own, made once per text.
export const BLOB_MEMBER_CHARS = 64 * 1024;

// The text of encodeDocument as a Blob, the body of a save. The browser takes a string body of
// megabytes on the page's thread before the request leaves (most of a second for a year of
// growth history); a Blob made of parts leaves at once, and a long member's text already handed
// over as a Blob (kept in `blobs` by the object it was made from) is not encoded again.
export function encodeDocumentBlob(doc, cache = new WeakMap(), blobs = new WeakMap()) {
  const parts = [];
  for (const [key, text, owner] of memberTexts(doc, cache)) {
    parts.push(`${parts.length ? "," : "{"}${JSON.stringify(key)}:`);
    if (owner === null || text.length < BLOB_MEMBER_CHARS) {
      parts.push(text);
      continue;
    }
    let blob = blobs.get(owner);
    if (blob === undefined) blobs.set(owner, (blob = new Blob([text])));
    parts.push(blob);
  }
  parts.push(parts.length ? "}" : "{}");
  return new Blob(parts, { type: "application/json" });
}

export class DocumentStore {
  // `api` is the routine of api.js; the timer functions are replaceable for tests.
  constructor({
    api,
    debounceMs = SAVE_DEBOUNCE_MS,
    draftDebounceMs = DRAFT_DEBOUNCE_MS,
    setTimer = (fn, ms) => setTimeout(fn, ms),
    clearTimer = (id) => clearTimeout(id),
  }) {
    this.api = api;
    this.debounceMs = debounceMs;
    this.draftDebounceMs = draftDebounceMs;
    this.timerForDraft = false;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.doc = null;
    this.revision = 0;
    this.savedRevision = 0;
    this.timer = null;
    this.inFlight = null;
    this.error = null;
    this.listeners = new Set();
    this.encoded = new WeakMap();
    this.blobs = new WeakMap();
  }

  subscribe(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  notify() {
    for (const fn of this.listeners) fn(this);
  }

  // "saved", "pending" (a change waits for its save), "saving" or "failed".
  get status() {
    if (this.inFlight) return "saving";
    if (this.error) return "failed";
    return this.savedRevision < this.revision ? "pending" : "saved";
  }

  get dirty() {
    return this.savedRevision < this.revision;
  }

  // Reads the document from the server, replacing the one held.
  async load() {
    const answer = await this.api("/api/state", { text: true });
    const encoded = new WeakMap();
    let doc = answer;
    if (typeof answer === "string") {
      try {
        doc = answer.trim() === "" ? null : readDocument(answer, encoded);
      } catch {
        throw new Error("/api/state invalid JSON");
      }
    }
    if (doc === null || typeof doc !== "object" || Array.isArray(doc)) throw new Error("/api/state: 문서가 객체가 아닙니다");
    this.cancelTimer();
    this.doc = normalizeDocument(doc);
    this.encoded = encoded;
    this.blobs = new WeakMap();
    this.revision = this.savedRevision = 0;
    this.error = null;
    this.notify();
    return this.doc;
  }

  // Applies `change` to the document; a change that returns false changed nothing. Every real
  // change schedules a save; one to the draft alone (`draft`) waits longer, without putting off
  // the save of another change already waiting.
  update(change, { draft = false } = {}) {
    if (change(this.doc) === false) return false;
    this.revision++;
    if (!draft || this.timer === null || this.timerForDraft) this.schedule(draft);
    this.notify();
    return true;
  }

  schedule(draft = false) {
    this.cancelTimer();
    this.timerForDraft = draft;
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.pump();
    }, draft ? this.draftDebounceMs : this.debounceMs);
  }

  cancelTimer() {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
  }

  // Saves now what is not saved yet; resolves when nothing more is in flight. Used by the retry
  // button, before reloading and before exiting.
  flush() {
    this.cancelTimer();
    return this.pump();
  }

  pump() {
    if (this.inFlight) return this.inFlight;
    if (!this.dirty) return Promise.resolve();
    this.inFlight = this.saveLoop().finally(() => {
      this.inFlight = null;
      this.notify();
    });
    this.notify();
    return this.inFlight;
  }

  async saveLoop() {
    while (this.dirty) {
      const revision = this.revision;
      const body = encodeDocumentBlob(this.doc, this.encoded, this.blobs);
      try {
        await this.api("/api/state", { method: "POST", body });
      } catch (e) {
        this.error = e;
        return;
      }
      this.savedRevision = revision;
      this.error = null;
      // Changes made while this save was under way wait for their own debounce, unless the
      // timer already fired while the save was running.
      if (this.timer !== null) return;
    }
  }
}

// A copy of a document through its JSON text, for tests and for comparing what was saved.
export function roundTrip(doc) {
  return parseJson(stringifyJson(doc));
}
