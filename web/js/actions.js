// Every change the user can make, as operations on the store. Each one replaces the objects it
// changes (a character, the settings, the catalogue, a bus run) instead of editing them, so the
// views can tell changed rows by identity and skip the rest.
import { isObject } from "./json.js";
import {
  COUNTERS, newCharacter, stepCounter, checkNewCharacters, moveCharacter, setMain, makeId,
  applyWeeklyReset, emptyBusRun, DEFAULT_ODE,
} from "./rules/roster.js";
import { recordGrowth, recordVerified } from "./rules/growth.js";
import { applyDetail, detailSource, detailValues } from "./rules/plaync.js";
import { addEntry, renameEntry, removeEntry, orderByIds, sameOrder } from "./rules/deva.js";
import { num } from "./json.js";
import { lastResetMoment, normalizeRule } from "./rules/week.js";

export function createActions(store, { now = () => Date.now() } = {}) {
  const doc = () => store.doc;
  const chars = () => doc().characters;

  function replaceCharacter(id, change) {
    return store.update((d) => {
      const i = d.characters.findIndex((c) => isObject(c) && c.id === id);
      if (i < 0) return false;
      const old = d.characters[i];
      const next = { ...old, weekly: { ...(isObject(old.weekly) ? old.weekly : {}) } };
      if (change(next, d) === false) return false;
      d.characters = d.characters.slice();
      d.characters[i] = next;
    });
  }

  function changeSettings(section, values) {
    return store.update((d) => {
      d.settings = { ...d.settings, [section]: { ...d.settings[section], ...values } };
    });
  }

  return {
    // Adds the entries ({name, server, job, main}); returns "" or the Korean reason nothing was
    // added.
    addCharacters(entries) {
      const clean = entries.map((e) => ({ ...e, name: e.name.trim(), server: e.server.trim() }));
      const problem = checkNewCharacters(chars(), clean);
      if (problem) return problem;
      store.update((d) => {
        const cost = num(d.settings.ode.defaultCost, DEFAULT_ODE.defaultCost);
        const taken = (id) => d.characters.some((c) => c.id === id);
        const added = clean.map((e) => newCharacter({ ...e, id: makeId("c-", taken), main: false }, cost));
        let list = [...d.characters, ...added];
        const chosen = clean.findIndex((e) => e.main);
        if (chosen >= 0) list = setMain(list, added[chosen].id);
        else if (!list.some((c) => c.main === true) && list.length) list = setMain(list, list[0].id);
        d.characters = list;
      });
      return "";
    },

    countRun(id, counterKey, delta = 1) {
      const counter = COUNTERS.find((c) => c.key === counterKey);
      return replaceCharacter(id, (c, d) => {
        const next = stepCounter(c, counter, d.settings, delta);
        if (next === Number(c.weekly[counter.field])) return false;
        c.weekly[counter.field] = next;
      });
    },

    toggleDeva(id, entryId) {
      return replaceCharacter(id, (c) => {
        const pass = { ...(isObject(c.weekly.devaPass) ? c.weekly.devaPass : {}) };
        if (pass[entryId] === true) delete pass[entryId];
        else pass[entryId] = true;
        c.weekly.devaPass = pass;
      });
    },

    // Sets plain members of a character (name, server, job, numbers, excludeFromTotals). Growth
    // values also go into the growth history. Returns "" or a Korean reason for refusing.
    setFields(id, fields) {
      const current = chars().find((c) => c.id === id);
      if (!current) return "";
      if ("name" in fields || "server" in fields) {
        const name = (fields.name ?? current.name ?? "").trim();
        const server = (fields.server ?? current.server ?? "").trim();
        const others = chars().filter((c) => c.id !== id);
        const problem = checkNewCharacters(others, [{ name, server }]);
        if (problem) return problem;
        fields = { ...fields, ...("name" in fields ? { name } : {}), ...("server" in fields ? { server } : {}) };
      }
      const growth = ["level", "itemLevel", "combatPower"].some((f) => f in fields);
      replaceCharacter(id, (c, d) => {
        let changed = false;
        for (const [k, v] of Object.entries(fields)) {
          if (v === undefined) {
            if (k in c) { delete c[k]; changed = true; }
          } else if (c[k] !== v && !(isNumText(c[k]) && num(c[k], NaN) === v)) {
            c[k] = v;
            changed = true;
          }
        }
        if (!changed) return false;
        if (growth) {
          const offset = num(d.settings.weeklyReset.utcOffsetMinutes, 540);
          d.growthHistory = recordGrowth(d.growthHistory, c, new Date(now()).toISOString(), offset);
        }
      });
      return "";
    },

    // Takes a verified detail of the official page for character `id` (linking it, or refreshing
    // its link): see applyDetail; the growth history gains an official snapshot. Returns "" or the
    // Korean reason nothing changed.
    takeDetail(id, detail) {
      const current = chars().find((c) => c.id === id);
      if (!current) return `${detail.name} 캐릭터가 목록에 없어 결과를 적용하지 않았습니다.`;
      const others = chars().filter((c) => c.id !== id);
      const problem = checkNewCharacters(others, [{ name: detail.name, server: detail.server }]);
      if (problem) return problem;
      const at = new Date(now()).toISOString();
      const snapshot = { source: detailSource(detail), profileUrl: detail.profileUrl ?? "", ...detailValues(detail) };
      store.update((d) => {
        const i = d.characters.findIndex((c) => isObject(c) && c.id === id);
        d.characters = d.characters.slice();
        d.characters[i] = applyDetail(d.characters[i], detail, at);
        d.growthHistory = recordVerified(d.growthHistory, id, snapshot, at);
      });
      return "";
    },

    setMain(id) {
      return store.update((d) => {
        d.characters = setMain(d.characters, id);
      });
    },

    // Removes a character; returns what `restore` needs to undo it.
    remove(id) {
      const index = chars().findIndex((c) => c.id === id);
      if (index < 0) return null;
      const character = chars()[index];
      store.update((d) => {
        d.characters = d.characters.filter((c) => c.id !== id);
      });
      return { character, index };
    },

    restore({ character, index }) {
      const problem = checkNewCharacters(chars(), [character]);
      if (problem) return problem;
      store.update((d) => {
        const list = d.characters.slice();
        list.splice(Math.min(index, list.length), 0, character);
        d.characters = list;
      });
      return "";
    },

    move(id, targetId) {
      return store.update((d) => {
        const next = moveCharacter(d.characters, id, targetId);
        if (next === d.characters) return false;
        d.characters = next;
      });
    },

    moveBy(id, step) {
      const list = chars();
      const i = list.findIndex((c) => c.id === id);
      const target = list[i + step];
      return target ? this.move(id, target.id) : false;
    },

    // A new rule takes effect from now on: the week under way keeps its counters, so changing the
    // day or time never clears them by itself.
    setResetRule(values) {
      return store.update((d) => {
        d.settings = { ...d.settings, weeklyReset: { ...d.settings.weeklyReset, ...values } };
        const moment = lastResetMoment(now(), normalizeRule(d.settings.weeklyReset));
        const recorded = Date.parse(d.weeklyResetAt ?? "");
        if (!(recorded >= moment)) d.weeklyResetAt = new Date(moment).toISOString();
      });
    },
    setLimits(values) {
      return changeSettings("limits", values);
    },
    setOde(values) {
      return changeSettings("ode", values);
    },
    setViewPrefs(values) {
      return changeSettings("view", values);
    },

    // Starts the week over when a reset moment has passed; see applyWeeklyReset.
    checkWeeklyReset() {
      let result = false;
      store.update((d) => (result = applyWeeklyReset(d, now())) !== false);
      return result;
    },

    addDevaEntry(name) {
      return store.update((d) => {
        const next = addEntry(d.devaPassCatalog, name);
        if (next === d.devaPassCatalog) return false;
        d.devaPassCatalog = next;
      });
    },
    renameDevaEntry(id, name) {
      return store.update((d) => {
        const next = renameEntry(d.devaPassCatalog, id, name);
        if (sameNames(next, d.devaPassCatalog)) return false;
        d.devaPassCatalog = next;
      });
    },
    removeDevaEntry(id) {
      return store.update((d) => {
        d.devaPassCatalog = removeEntry(d.devaPassCatalog, id);
      });
    },
    orderDeva(ids) {
      return store.update((d) => {
        const next = orderByIds(d.devaPassCatalog, ids);
        if (sameOrder(next, d.devaPassCatalog)) return false;
        d.devaPassCatalog = next;
      });
    },

    // Keeps what is typed but not taken yet (`part`: "onboarding", the rows of new characters, or
    // "editor", an open editor's fields) in the document's `draft`, so that it survives an exit and
    // a reload; a null value removes the part, and `draft` goes when no part is left.
    setDraft(part, value) {
      return store.update((d) => {
        const current = isObject(d.draft) ? d.draft : {};
        if (JSON.stringify(current[part] ?? null) === JSON.stringify(value ?? null)) return false;
        const next = { ...current };
        if (value == null) delete next[part];
        else next[part] = value;
        if (Object.keys(next).length === 0) delete d.draft;
        else d.draft = next;
      }, { draft: true });
    },

    setBusRun(index, fields) {
      return store.update((d) => {
        const list = d.busRuns.slice();
        list[index] = { ...(isObject(list[index]) ? list[index] : emptyBusRun(index)), ...fields };
        d.busRuns = list;
      });
    },
    clearBusRun(index) {
      return store.update((d) => {
        const list = d.busRuns.slice();
        // A fresh id, so the details form starts empty too.
        list[index] = { ...emptyBusRun(index), id: makeId("bus-", (x) => list.some((r) => isObject(r) && r.id === x)) };
        d.busRuns = list;
      });
    },
  };
}

function isNumText(v) {
  return v !== null && typeof v === "object";
}

function sameNames(a, b) {
  return a.length === b.length && a.every((e, i) => e === b[i]);
}
