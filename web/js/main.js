// Wires the page together: loads the reference data and the document, applies the weekly reset,
// draws the views, keeps the reset and the save going, runs the official lookup and the backups
// through their controllers, and publishes the page's global functions.
import { api } from "./api.js";
import { DocumentStore } from "./store.js";
import { createActions } from "./actions.js";
import { MAX_CHARACTERS, CAP_MESSAGE } from "./rules/roster.js";
import { html, render } from "./views/html.js";
import { App } from "./views/app.js";
import { VIEWS } from "./views/header.js";
import { createDevaCatalog } from "./views/deva_catalog.js";
import { createLookup } from "./lookup.js";
import { createBackups } from "./backups.js";

const RESET_CHECK_MS = 30000;
const INITIAL_ONBOARDING_ROWS = 5;

const root = document.getElementById("app");
const store = new DocumentStore({ api });
const now = () => Date.now();
const actions = createActions(store, { now });
let reference = { servers: [], classes: [] };
let rowKey = 0;
let noticeId = 0;
let dragId = null;

const ui = {
  view: "characters",
  editing: null,
  editorFocus: null,
  editorError: "",
  dropTarget: null,
  busSelected: 0,
  guideTab: "start",
  notices: [],
  exited: false,
  exiting: false,
  referenceError: "",
  growthCharacter: "",
  confirm: null,
  onboarding: { open: false, rows: [], mainKey: null, mainColumn: true, error: "" },
};

const blankRow = () => ({ key: `r${++rowKey}`, name: "", server: "", job: "" });

function rerender() {
  if (!store.doc) return;
  render(html`<${App} app=${app} store=${store} ui=${ui} reference=${reference} />`, root);
}

async function flushOrThrow() {
  await store.flush();
  if (store.error) throw store.error;
}

const devaCatalog = createDevaCatalog({
  getCatalog: () => store.doc?.devaPassCatalog ?? [],
  actions,
  flush: flushOrThrow,
  announce: (text) => app.notify(text, { error: true }),
});

const lookup = createLookup({ api, store, actions, ui, rerender, notify: (...a) => app.notify(...a), now });
const backups = createBackups({
  api, store, ui, rerender, now,
  notify: (...a) => app.notify(...a),
  ask: (question) => app.ask(question),
  reload: () => loadFromServer(),
  busyReason: () => (lookup.busy ? "공식 정보 갱신이 끝난 뒤에 다시 해 주세요." : ""),
});

// Reads the document again from the server (after a restore or an import, or on request).
async function loadFromServer() {
  await store.load();
  ui.editing = null;
  checkReset();
  rerender();
  devaCatalog.render();
}

function focusLater(selector) {
  requestAnimationFrame(() => document.querySelector(selector)?.focus());
}

const app = {
  actions,
  now,
  lookup,
  backups,

  setView(name) {
    const view = name === "table" || name === "main" || name === "home" ? "characters" : name;
    if (!VIEWS.some((v) => v.id === view)) return false;
    ui.view = view;
    rerender();
    if (view === "settings") backups.load();
    return true;
  },

  showGrowth(id) {
    ui.growthCharacter = id;
    ui.view = "growth";
    rerender();
  },

  // A confirmation: resolves true when the user confirms, false otherwise. One at a time; asking
  // again answers the earlier question with false.
  ask({ title, lines, confirmLabel }) {
    ui.confirm?.resolve(false);
    return new Promise((resolve) => {
      ui.confirm = { title, lines, confirmLabel, resolve };
      rerender();
    });
  },
  answer(yes) {
    const c = ui.confirm;
    if (!c) return;
    ui.confirm = null;
    rerender();
    c.resolve(yes);
  },

  // Onboarding rows.
  openOnboarding() {
    if (store.doc.characters.length >= MAX_CHARACTERS) {
      app.notify(`${CAP_MESSAGE}. 새 캐릭터를 넣으려면 먼저 다른 캐릭터를 삭제하세요.`, { error: true });
      return;
    }
    const ob = ui.onboarding;
    ob.open = true;
    ob.error = "";
    if (ob.rows.length === 0) ob.rows = [blankRow()];
    rerender();
    focusLater("#onboardingCharacterRows .ob-name");
  },
  closeOnboarding() {
    Object.assign(ui.onboarding, { open: false, rows: [], error: "", mainKey: null });
    rerender();
  },
  renderOnboardingRows(count) {
    const n = Math.max(1, Math.min(MAX_CHARACTERS, Math.floor(Number(count)) || 1));
    const ob = ui.onboarding;
    const rows = ob.rows.slice(0, n);
    while (rows.length < n) rows.push(blankRow());
    Object.assign(ob, { rows, open: true });
    rerender();
    return rows.length;
  },
  ensureMainColumn() {
    const ob = ui.onboarding;
    ob.mainColumn = true;
    const hasMain = store.doc.characters.some((c) => c.main === true);
    if (!hasMain && !ob.rows.some((r) => r.key === ob.mainKey)) ob.mainKey = ob.rows[0]?.key ?? null;
    rerender();
    return true;
  },
  addOnboardingRow() {
    const ob = ui.onboarding;
    if (store.doc.characters.length + ob.rows.length >= MAX_CHARACTERS) {
      ob.error = `${CAP_MESSAGE}. 줄을 더 늘릴 수 없습니다.`;
    } else {
      ob.rows = [...ob.rows, blankRow()];
      ob.error = "";
    }
    rerender();
    focusLater("#onboardingCharacterRows tr:last-child .ob-name");
  },
  removeOnboardingRow(key) {
    const ob = ui.onboarding;
    ob.rows = ob.rows.filter((r) => r.key !== key);
    if (ob.rows.length === 0) ob.rows = [blankRow()];
    rerender();
  },
  chooseOnboardingMain(key) {
    ui.onboarding.mainKey = key;
  },
  commitOnboarding() {
    const ob = ui.onboarding;
    const filled = ob.rows.filter((r) => r.name.trim() !== "");
    if (filled.length === 0) {
      ob.error = "저장할 캐릭터가 없습니다. 이름을 입력하세요.";
    } else {
      ob.error = actions.addCharacters(filled.map((r) => ({ name: r.name, server: r.server, job: r.job, main: r.key === ob.mainKey })));
      if (!ob.error) {
        app.notify(`캐릭터 ${filled.length}명을 추가했습니다.`);
        Object.assign(ob, { open: false, rows: [], mainKey: null });
      }
    }
    rerender();
  },

  // The editing row.
  toggleEditor(id, focus = null) {
    const same = ui.editing === id && (focus === null || focus === ui.editorFocus);
    ui.editing = same ? null : id;
    ui.editorFocus = same ? null : focus;
    ui.editorError = "";
    rerender();
    if (same) focusLater(`tr[data-character-id="${CSS.escape(id)}"] .name-btn`);
  },
  editorError(message) {
    if ((message || "") === ui.editorError) return;
    ui.editorError = message || "";
    rerender();
  },
  removeCharacter(id) {
    const removed = actions.remove(id);
    if (!removed) return;
    ui.editing = null;
    app.notify(`${removed.character.name} 캐릭터를 삭제했습니다.`, {
      action: "되돌리기",
      run: () => {
        const problem = actions.restore(removed);
        if (problem) app.notify(problem, { error: true });
      },
      timeout: 12000,
    });
  },

  // Reordering by drag, or by Alt+↑/↓ on the handle.
  dragStart(e, id) {
    dragId = id;
    e.dataTransfer.effectAllowed = "move";
    e.dataTransfer.setData("text/plain", id);
  },
  dragOver(e, id) {
    if (!dragId) return;
    e.preventDefault();
    if (ui.dropTarget !== id) {
      ui.dropTarget = id;
      rerender();
    }
  },
  drop(e, id) {
    e.preventDefault();
    const from = dragId;
    dragId = null;
    ui.dropTarget = null;
    if (!(from && from !== id && actions.move(from, id))) rerender();
  },
  dragEnd() {
    dragId = null;
    if (ui.dropTarget !== null) {
      ui.dropTarget = null;
      rerender();
    }
  },
  handleKey(e, id) {
    if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
    e.preventDefault();
    actions.moveBy(id, e.key === "ArrowUp" ? -1 : 1);
    focusLater(`tr[data-character-id="${CSS.escape(id)}"] .drag-handle`);
  },

  selectBus(index) {
    ui.busSelected = index;
    rerender();
  },

  // The guide.
  openGuide() {
    rerender();
    const dialog = document.getElementById("r5GuideModal");
    if (typeof dialog.showModal === "function") {
      if (!dialog.open) dialog.showModal();
    } else {
      dialog.setAttribute("open", "");
    }
    dialog.querySelector(`[data-r5-guide-tab="${ui.guideTab}"]`)?.focus();
  },
  closeGuide() {
    const dialog = document.getElementById("r5GuideModal");
    if (typeof dialog.close === "function") dialog.close();
    else dialog.removeAttribute("open");
  },
  guideClosed() {
    document.getElementById("guideBtn")?.focus();
  },
  guideTab(id) {
    ui.guideTab = id;
    rerender();
  },

  // Notices at the bottom: a text, and optionally one action.
  notify(text, { action = null, run = null, error = false, timeout = 6000 } = {}) {
    const notice = { id: ++noticeId, text, action, run, error };
    ui.notices = [...ui.notices.slice(-3), notice];
    rerender();
    setTimeout(() => app.dismiss(notice.id), timeout);
  },
  dismiss(id) {
    if (!ui.notices.some((n) => n.id === id)) return;
    ui.notices = ui.notices.filter((n) => n.id !== id);
    rerender();
  },
  noticeAction(notice) {
    app.dismiss(notice.id);
    notice.run?.();
  },

  retrySave() {
    store.flush();
  },

  // Saves what is pending, then reads the document again from the server.
  async reload() {
    try {
      await flushOrThrow();
    } catch (e) {
      if (!window.confirm(`저장하지 못한 변경이 있습니다 (${e.message}). 버리고 다시 불러올까요?`)) return false;
    }
    try {
      await loadFromServer();
    } catch (e) {
      app.notify(`다시 불러오지 못했습니다: ${e.message}`, { error: true });
      return false;
    }
    return true;
  },

  async exit() {
    if (ui.exiting) return;
    ui.exiting = true;
    try {
      await flushOrThrow();
    } catch (e) {
      if (!window.confirm(`저장하지 못한 변경이 있습니다 (${e.message}). 그래도 종료할까요?`)) {
        ui.exiting = false;
        return;
      }
    }
    try {
      if (typeof window.zerinNativeExit === "function") await window.zerinNativeExit();
      else await api("/api/exit", { method: "POST" });
    } catch {
      // The server may be gone before it answers; the program has ended either way.
    }
    ui.exited = true;
    rerender();
  },

  mountDevaCatalog(element) {
    devaCatalog.mount(element);
  },
};

function checkReset() {
  if (actions.checkWeeklyReset() === "cleared") {
    app.notify("주간 초기화 시각이 지나 모든 캐릭터의 주간 기록을 0으로 돌렸습니다.");
  }
}

let lastCatalog = null;
store.subscribe(() => {
  rerender();
  const catalog = store.doc?.devaPassCatalog;
  if (catalog !== lastCatalog) {
    lastCatalog = catalog;
    devaCatalog.render();
  }
});

async function loadReference() {
  try {
    const data = await api("/api/reference");
    reference = {
      servers: Array.isArray(data?.servers) ? data.servers.filter((s) => typeof s?.name === "string") : [],
      classes: Array.isArray(data?.classes) ? data.classes.filter((c) => typeof c?.name === "string") : [],
    };
  } catch (e) {
    ui.referenceError = e.message;
  }
}

async function start() {
  try {
    const [, doc] = await Promise.all([loadReference(), store.load()]);
    if (doc.characters.length === 0) app.renderOnboardingRows(INITIAL_ONBOARDING_ROWS);
    checkReset();
    rerender();
    document.getElementById("boot")?.remove();
    window.__ZERIN_UI_READY = true;
  } catch (e) {
    window.zerinShowFatal?.(`저장된 데이터를 불러오지 못했습니다: ${e.message}`);
    return;
  }
  setInterval(checkReset, RESET_CHECK_MS);
  document.addEventListener("visibilitychange", () => document.visibilityState === "visible" && checkReset());
  window.addEventListener("beforeunload", (e) => {
    if (!store.dirty) return;
    store.flush();
    e.preventDefault();
    e.returnValue = "";
  });
}

// The page's global functions and constants.
window.ZERIN_MAX_CHARACTERS = MAX_CHARACTERS;
window.ZERIN_CHARACTER_CAP_CONTRACT = Object.freeze({ maximum: MAX_CHARACTERS, message: CAP_MESSAGE });
window.setView = (name) => app.setView(name);
window.reloadDataFromServer = () => (store.doc ? app.reload() : start());
window.zerinRenderDevaCatalog = () => devaCatalog.render();
window.zerinSaveDevaCatalog = () => devaCatalog.save();
window.zerinR4RenderOnboardingRows = (count) => app.renderOnboardingRows(count);
window.zerinR5EnsureMainColumn = () => app.ensureMainColumn();

start();
