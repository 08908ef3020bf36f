// Pure rules of the roster: the document members the page owns, their defaults, the weekly
// counters and what remains of them, ode energy, the character cap and reordering.
// Nothing here touches the page or the network; `node --test` runs these directly.
import { num, count, isObject } from "../json.js";
import { DEFAULT_RESET_RULE } from "./week.js";
import { readName } from "./input.js";

export const SCHEMA_VERSION = 33;
export const MAX_CHARACTERS = 64;
export const CAP_MESSAGE = "캐릭터는 최대 64명까지 저장할 수 있습니다";
export const BUS_RUNS = 10;

// The weekly counters, in table order. `limit` names the member of settings.limits.
export const COUNTERS = Object.freeze([
  { key: "expedition", field: "expeditionUsed", label: "원정", short: "원정", group: "content" },
  { key: "transcendence", field: "transcendenceUsed", label: "초월", short: "초월", group: "content" },
  { key: "sanctuary1", field: "sanctuary1Used", label: "성역 1", short: "1", group: "sanctuary" },
  { key: "sanctuary2", field: "sanctuary2Used", label: "성역 2", short: "2", group: "sanctuary" },
  { key: "sanctuary3", field: "sanctuary3Used", label: "성역 3", short: "3", group: "sanctuary" },
  { key: "corridorLower", field: "corridorLowerUsed", label: "회랑 하층", short: "하층", group: "corridor" },
  { key: "corridorMiddle", field: "corridorMiddleUsed", label: "회랑 중층", short: "중층", group: "corridor" },
]);

export const DEFAULT_LIMITS = Object.freeze({
  expedition: 7,
  transcendence: 7,
  sanctuary1: 1,
  sanctuary2: 1,
  sanctuary3: 1,
  corridorLower: 1,
  corridorMiddle: 1,
});

export const DEFAULT_ODE = Object.freeze({ largeAmount: 200, smallAmount: 40, defaultCost: 80 });

export const DEFAULT_DEVA_CATALOG = Object.freeze([
  { id: "deva-weekly-mission", name: "주간 임무" },
  { id: "deva-weekly-reward", name: "주간 보상 받기" },
  { id: "deva-pass-level", name: "패스 단계 보상" },
]);

export function makeId(prefix, taken = () => false) {
  for (;;) {
    const id = `${prefix}${Date.now().toString(36)}${Math.random().toString(36).slice(2, 7)}`;
    if (!taken(id)) return id;
  }
}

function fillMissing(target, defaults) {
  for (const [key, value] of Object.entries(defaults)) {
    if (!(key in target)) target[key] = value;
  }
  return target;
}

function emptyWeekly() {
  const weekly = {};
  for (const c of COUNTERS) weekly[c.field] = 0;
  weekly.devaPass = {};
  return weekly;
}

export function emptyBusRun(index) {
  return { id: `bus-${index + 1}`, title: "", role: "sell", characterId: "", schedule: "", price: "", note: "", status: "open" };
}

// Brings a document as read (from this page, an earlier version of it, or the initial document)
// to the shape the page works with. Members are only added, never removed, and values the page
// does not own are left as they are. Returns the same object.
export function normalizeDocument(doc) {
  if (!Array.isArray(doc.characters)) doc.characters = [];
  if (num(doc.schemaVersion, 0) < SCHEMA_VERSION) doc.schemaVersion = SCHEMA_VERSION;
  if (!isObject(doc.settings)) doc.settings = {};
  const s = doc.settings;
  s.weeklyReset = isObject(s.weeklyReset) ? s.weeklyReset : { ...DEFAULT_RESET_RULE };
  fillMissing(s.weeklyReset, DEFAULT_RESET_RULE);
  s.limits = fillMissing(isObject(s.limits) ? s.limits : {}, DEFAULT_LIMITS);
  s.ode = fillMissing(isObject(s.ode) ? s.ode : {}, DEFAULT_ODE);
  s.view = fillMissing(isObject(s.view) ? s.view : {}, { serverFilter: "", hideFinished: false, hiddenColumns: [] });
  if (!("theme" in s)) s.theme = "system";
  if (!Array.isArray(doc.ownTasks)) doc.ownTasks = [];
  if (!Array.isArray(doc.devaPassCatalog)) doc.devaPassCatalog = DEFAULT_DEVA_CATALOG.map((e) => ({ ...e }));
  if (!Array.isArray(doc.busRuns)) doc.busRuns = [];
  for (let i = doc.busRuns.length; i < BUS_RUNS; i++) doc.busRuns.push(emptyBusRun(i));
  const defaultCost = num(s.ode.defaultCost, DEFAULT_ODE.defaultCost);
  doc.characters = doc.characters.map((c) => (isObject(c) ? normalizeCharacter(c, defaultCost) : c));
  return doc;
}

export function normalizeCharacter(c, defaultCost = DEFAULT_ODE.defaultCost) {
  fillMissing(c, { main: false, base: 0, charged: 0, largeStock: 0, smallStock: 0, defaultCost });
  if (!isObject(c.weekly)) c.weekly = emptyWeekly();
  fillMissing(c.weekly, emptyWeekly());
  if (!isObject(c.weekly.devaPass)) c.weekly.devaPass = {};
  return c;
}

export function newCharacter({ id, name, server, job, main = false }, defaultCost = DEFAULT_ODE.defaultCost) {
  return {
    id,
    name,
    server,
    job: job || "",
    main,
    base: 0,
    charged: 0,
    largeStock: 0,
    smallStock: 0,
    defaultCost,
    equipment: [],
    weekly: emptyWeekly(),
  };
}

export function limitOf(settings, counter) {
  return count(settings?.limits?.[counter.key], DEFAULT_LIMITS[counter.key]);
}

export function usedOf(character, counter) {
  return count(character.weekly?.[counter.field], 0);
}

export function remainingOf(character, counter, settings) {
  return Math.max(0, limitOf(settings, counter) - usedOf(character, counter));
}

export function odeEnergy(character, ode) {
  const o = { ...DEFAULT_ODE, ...ode };
  return (
    count(character.base) +
    count(character.charged) +
    count(character.largeStock) * count(o.largeAmount) +
    count(character.smallStock) * count(o.smallAmount)
  );
}

export function odeRuns(character, ode) {
  const cost = count(character.defaultCost, DEFAULT_ODE.defaultCost);
  return cost > 0 ? Math.floor(odeEnergy(character, ode) / cost) : 0;
}

export function devaDone(character, catalog) {
  const pass = character.weekly?.devaPass ?? {};
  return catalog.filter((e) => pass[e.id] === true).length;
}

export function isIncluded(character) {
  return character.excludeFromTotals !== true;
}

export function characterKey(server, name) {
  const norm = (s) => (typeof s === "string" ? s.trim().toLowerCase() : "");
  return `${norm(server)}\u0000${norm(name)}`;
}

// Checks characters about to be added against the roster: the cap, names (readName), servers and
// the same-server rule the store enforces. Returns a Korean message, or "" when all may be added.
export function checkNewCharacters(existing, entries) {
  if (existing.length + entries.length > MAX_CHARACTERS) {
    const room = Math.max(0, MAX_CHARACTERS - existing.length);
    return `${CAP_MESSAGE}. 지금은 ${room}명만 더 추가할 수 있습니다.`;
  }
  const seen = new Set(existing.filter(isObject).map((c) => characterKey(c.server, c.name)));
  for (const e of entries) {
    const name = readName(e.name);
    if (!name.ok) return name.message;
    if (!e.server?.trim()) return `${e.name.trim()}: 서버를 선택하세요.`;
    const key = characterKey(e.server, e.name);
    if (seen.has(key)) return `${e.server.trim()} 서버에 ${e.name.trim()} 캐릭터가 이미 있습니다.`;
    seen.add(key);
  }
  return "";
}

// The roster with `id` moved to the place of `targetId` (before it when moving up, after it when
// moving down, as a dragged row lands).
export function moveCharacter(characters, id, targetId) {
  const from = characters.findIndex((c) => c.id === id);
  const to = characters.findIndex((c) => c.id === targetId);
  if (from < 0 || to < 0 || from === to) return characters;
  const next = characters.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// One main character at most: `id` becomes main and every other loses the mark.
export function setMain(characters, id) {
  return characters.map((c) => {
    const main = c.id === id;
    return c.main === main ? c : { ...c, main };
  });
}
