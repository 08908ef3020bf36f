// The page's one store: the state document, held and saved by the document store (store.js), and
// what the page shows besides it, kept here in named slices (the view shown, the editing row, the
// dialogs, the notices, the lookup's and the backups' progress). One subscription hears both.
//
// A slice is never edited: a change replaces it with a new frozen value, and the document's actions
// replace the members they change in the same way. So a view that remembers what it read can tell
// by identity alone whether it has to draw again, and nothing outside the store can write into what
// the views read.

export class PageState {
  // `documents` is the DocumentStore; `slices` names every slice with its first value.
  constructor(documents, slices) {
    this.documents = documents;
    this.ui = Object.freeze(Object.fromEntries(Object.entries(slices).map(([k, v]) => [k, freeze(v)])));
    this.listeners = new Set();
    this.holding = 0;
    this.held = false;
    documents.subscribe(() => this.changed());
  }

  // The document (null until it is loaded). Change it only through the actions.
  get doc() {
    return this.documents.doc;
  }

  subscribe(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  // Replaces slice `key` with `value`, or with what `value(current)` returns. The same value again
  // is no change.
  set(key, value) {
    if (!Object.hasOwn(this.ui, key)) throw new Error(`page state: no slice "${key}"`);
    const next = typeof value === "function" ? value(this.ui[key]) : value;
    if (Object.is(next, this.ui[key])) return;
    this.ui = Object.freeze({ ...this.ui, [key]: freeze(next) });
    this.changed();
  }

  // Replaces slice `key`, an object, with a copy that has `fields` changed; fields that hold those
  // values already are no change.
  merge(key, fields) {
    this.set(key, (current) =>
      Object.entries(fields).every(([k, v]) => Object.is(current[k], v)) ? current : { ...current, ...fields });
  }

  // Runs `fn`; the subscribers hear once, after it, of every change it made. Returns what `fn`
  // returns.
  batch(fn) {
    this.holding++;
    try {
      return fn();
    } finally {
      if (--this.holding === 0 && this.held) {
        this.held = false;
        this.notify();
      }
    }
  }

  changed() {
    if (this.holding > 0) this.held = true;
    else this.notify();
  }

  notify() {
    for (const fn of this.listeners) fn(this);
  }
}

// Freezes plain objects and arrays, and those inside them; other values (functions, errors, files)
// are left as they are.
function freeze(value) {
  if (value === null || typeof value !== "object" || Object.isFrozen(value)) return value;
  const proto = Object.getPrototypeOf(value);
  if (!Array.isArray(value) && proto !== Object.prototype && proto !== null) return value;
  for (const member of Object.values(value)) freeze(member);
  return Object.freeze(value);
}
