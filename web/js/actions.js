// Every change the user can make, as operations on the store. Each one replaces the objects it
// changes (a character, the settings, the catalogue, a bus run) instead of editing them, so the
// views can tell changed rows by identity and skip the rest.
import { isObject } from "./json.js";
import {
  newCharacter, checkNewCharacters, moveCharacter, setMain, makeId, emptyBusRun, DEFAULT_ODE,
} from "./rules/roster.js";
import { applyWeeklyReset, applyDailyResets } from "./rules/resets.js";
import { boardOfDocument, stepIn, usableTasks, readTask, MAX_TASKS } from "./rules/board.js";
import { readName } from "./rules/input.js";
import { recordGrowth, recordVerified } from "./rules/growth.js";
import { applyDetail, detailSource, detailValues } from "./rules/plaync.js";
import { addEntry, renameEntry, removeEntry, orderByIds, sameOrder } from "./rules/deva.js";
import { num } from "./json.js";
import { lastResetMoment, lastDailyMoment, normalizeRule } from "./rules/week.js";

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

    // Counts one more of column `key` (a built-in counter or an own task), or takes one back
    // (`delta` -1), within 0 … its limit.
    countRun(id, key, delta = 1) {
      const column = boardOfDocument(doc()).byKey.get(key);
      if (!column) return false;
      return replaceCharacter(id, (c) => {
        const next = stepIn(c, column, delta);
        if (!column.own) {
          if (next === Number(c.weekly[column.field])) return false;
          c.weekly[column.field] = next;
          return;
        }
        const counts = isObject(c.taskCounts) ? c.taskCounts : {};
        if (next === Number(counts[key] ?? 0)) return false;
        const { [key]: _, ...rest } = counts;
        c.taskCounts = next > 0 ? { ...counts, [key]: next } : rest;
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

    // Starts the week over when a reset moment has passed, and each own daily task when its
    // moment has; see applyWeeklyReset and applyDailyResets. Returns { weekly, daily }: the weekly
    // result and the names of the daily tasks started over.
    checkResets() {
      let weekly = false;
      let daily = false;
      store.update((d) => {
        weekly = applyWeeklyReset(d, now());
        daily = applyDailyResets(d, now());
        return weekly !== false || daily !== false;
      });
      return { weekly, daily: daily || [] };
    },

    // Adds an own task named `name` (a count of 1 a week, for every character); returns "" or the
    // Korean reason it was not added.
    addTask(name) {
      const read = readName(name, "숙제 이름");
      if (!read.ok) return read.message;
      const tasks = usableTasks(doc().ownTasks);
      if (tasks.length >= MAX_TASKS) return `내 숙제는 ${MAX_TASKS}개까지 만들 수 있습니다.`;
      if (tasks.some((t) => t.name === read.value)) return `"${read.value}" 숙제가 이미 있습니다.`;
      store.update((d) => {
        const taken = (x) => usableTasks(d.ownTasks).some((t) => t.id === x);
        d.ownTasks = [...d.ownTasks, { id: makeId("task-", taken), name: read.value, kind: "count", limit: 1, reset: "weekly" }];
      });
      return "";
    },

    // Changes members of own task `id`: `name` (by the name rule), `kind`, `limit`, `reset`,
    // `hour` and `minute` (the daily time), `appliesTo` ("all" or character ids). A task that
    // turns daily, or whose time changes, starts counting from its latest moment without clearing
    // what is counted today. Returns "" or the Korean reason nothing changed.
    setTask(id, fields) {
      const current = usableTasks(doc().ownTasks).find((t) => t.id === id);
      if (!current) return "";
      const next = { ...current, ...fields };
      if ("name" in fields) {
        const read = readName(fields.name, "숙제 이름");
        if (!read.ok) return read.message;
        if (usableTasks(doc().ownTasks).some((t) => t.id !== id && t.name === read.value)) return `"${read.value}" 숙제가 이미 있습니다.`;
        next.name = read.value;
      }
      if (fields.appliesTo === "all") delete next.appliesTo;
      const task = readTask(next);
      if (task.reset === "daily") {
        if (!("hour" in next)) next.hour = task.hour;
        if (!("minute" in next)) next.minute = task.minute;
        const moment = lastDailyMoment(now(), task, normalizeRule(doc().settings.weeklyReset).utcOffsetMinutes);
        if (!(Date.parse(next.resetAt ?? "") >= moment)) next.resetAt = new Date(moment).toISOString();
      }
      store.update((d) => {
        if (Object.keys(next).length === Object.keys(current).length && Object.entries(next).every(([k, v]) => current[k] === v)) return false;
        d.ownTasks = d.ownTasks.map((t) => (t === current ? next : t));
      });
      return "";
    },

    // Moves own task `id` one place up (-1) or down (1).
    moveTask(id, step) {
      return store.update((d) => {
        const i = d.ownTasks.findIndex((t) => isObject(t) && t.id === id);
        const j = i + step;
        if (i < 0 || j < 0 || j >= d.ownTasks.length) return false;
        const list = d.ownTasks.slice();
        [list[i], list[j]] = [list[j], list[i]];
        d.ownTasks = list;
      });
    },

    // Removes own task `id` and every character's count of it.
    removeTask(id) {
      return store.update((d) => {
        const list = d.ownTasks.filter((t) => !(isObject(t) && t.id === id));
        if (list.length === d.ownTasks.length) return false;
        d.ownTasks = list;
        d.characters = d.characters.map((ch) => {
          if (!isObject(ch) || !isObject(ch.taskCounts) || !(id in ch.taskCounts)) return ch;
          const { [id]: _, ...rest } = ch.taskCounts;
          return { ...ch, taskCounts: rest };
        });
      });
    },

    // Hides built-in column `key` (a counter, "ode" or "deva") from the table, or shows it again.
    setColumnHidden(key, hidden) {
      return store.update((d) => {
        const list = Array.isArray(d.settings.view.hiddenColumns) ? d.settings.view.hiddenColumns : [];
        if (list.includes(key) === hidden) return false;
        const next = hidden ? [...list, key] : list.filter((k) => k !== key);
        d.settings = { ...d.settings, view: { ...d.settings.view, hiddenColumns: next } };
      });
    },

    // "system", "light" or "dark".
    setTheme(theme) {
      return store.update((d) => {
        if (d.settings.theme === theme) return false;
        d.settings = { ...d.settings, theme };
      });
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
