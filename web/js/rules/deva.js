// The deva pass catalogue: the entries every character checks off each week, in the user's order.
import { makeId } from "./roster.js";

export function addEntry(catalog, name) {
  const clean = name.trim();
  if (!clean) return catalog;
  const id = makeId("deva-", (x) => catalog.some((e) => e.id === x));
  return [...catalog, { id, name: clean }];
}

export function renameEntry(catalog, id, name) {
  const clean = name.trim();
  if (!clean) return catalog;
  return catalog.map((e) => (e.id === id && e.name !== clean ? { ...e, name: clean } : e));
}

export function removeEntry(catalog, id) {
  return catalog.filter((e) => e.id !== id);
}

// The catalogue in the order of `ids` (as the rows stand on the page); entries the list does not
// name keep their relative order at the end, and unknown ids are ignored.
export function orderByIds(catalog, ids) {
  const byId = new Map(catalog.map((e) => [e.id, e]));
  const ordered = [];
  for (const id of ids) {
    const e = byId.get(id);
    if (e) {
      ordered.push(e);
      byId.delete(id);
    }
  }
  return [...ordered, ...byId.values()];
}

export function sameOrder(a, b) {
  return a.length === b.length && a.every((e, i) => e.id === b[i].id);
}
