// The roster's controls outside the document: entering new characters (rows typed before they are
// saved), the editing row under a character, reordering by drag or by Alt+↑/↓, and removing a
// character with an undo.
import { MAX_CHARACTERS, CAP_MESSAGE } from "../rules/roster.js";

export const ROSTER_STATE = {
  editor: { id: null, focus: null, error: "" },
  dropTarget: null,
  onboarding: { open: false, rows: [], mainKey: null, mainColumn: true, error: "" },
};

export function focusLater(selector) {
  requestAnimationFrame(() => document.querySelector(selector)?.focus());
}

export function createRoster({ state, actions, notify }) {
  let rowKey = 0;
  let dragId = null;
  const blankRow = () => ({ key: `r${++rowKey}`, name: "", server: "", job: "" });
  const onboarding = () => state.ui.onboarding;
  const count = () => state.doc.characters.length;

  const roster = {
    openOnboarding() {
      if (count() >= MAX_CHARACTERS) {
        notify(`${CAP_MESSAGE}. 새 캐릭터를 넣으려면 먼저 다른 캐릭터를 삭제하세요.`, { error: true });
        return;
      }
      const rows = onboarding().rows;
      state.merge("onboarding", { open: true, error: "", rows: rows.length ? rows : [blankRow()] });
      focusLater("#onboardingCharacterRows .ob-name");
    },
    closeOnboarding() {
      state.merge("onboarding", { open: false, rows: [], error: "", mainKey: null });
    },
    // Opens the rows with `count` of them (1 to the cap), keeping what is typed in the first ones;
    // returns how many there are.
    renderOnboardingRows(wanted) {
      const n = Math.max(1, Math.min(MAX_CHARACTERS, Math.floor(Number(wanted)) || 1));
      const rows = onboarding().rows.slice(0, n);
      while (rows.length < n) rows.push(blankRow());
      state.merge("onboarding", { rows, open: true });
      return rows.length;
    },
    // Shows the main-character column; with no main character yet, the first row is chosen.
    ensureMainColumn() {
      const ob = onboarding();
      const hasMain = state.doc.characters.some((c) => c.main === true);
      const keep = hasMain || ob.rows.some((r) => r.key === ob.mainKey);
      state.merge("onboarding", { mainColumn: true, mainKey: keep ? ob.mainKey : ob.rows[0]?.key ?? null });
      return true;
    },
    addOnboardingRow() {
      const ob = onboarding();
      if (count() + ob.rows.length >= MAX_CHARACTERS) {
        state.merge("onboarding", { error: `${CAP_MESSAGE}. 줄을 더 늘릴 수 없습니다.` });
      } else {
        state.merge("onboarding", { rows: [...ob.rows, blankRow()], error: "" });
      }
      focusLater("#onboardingCharacterRows tr:last-child .ob-name");
    },
    removeOnboardingRow(key) {
      const rows = onboarding().rows.filter((r) => r.key !== key);
      state.merge("onboarding", { rows: rows.length ? rows : [blankRow()] });
    },
    // What is typed in a row: `field` is name, server or job.
    typeOnboardingRow(key, field, value) {
      state.merge("onboarding", { rows: onboarding().rows.map((r) => (r.key === key ? { ...r, [field]: value } : r)) });
    },
    chooseOnboardingMain(key) {
      state.merge("onboarding", { mainKey: key });
    },
    commitOnboarding() {
      const ob = onboarding();
      const filled = ob.rows.filter((r) => r.name.trim() !== "");
      if (filled.length === 0) {
        state.merge("onboarding", { error: "저장할 캐릭터가 없습니다. 이름을 입력하세요." });
        return;
      }
      state.batch(() => {
        const error = actions.addCharacters(filled.map((r) => ({ name: r.name, server: r.server, job: r.job, main: r.key === ob.mainKey })));
        if (error) {
          state.merge("onboarding", { error });
          return;
        }
        notify(`캐릭터 ${filled.length}명을 추가했습니다.`);
        state.merge("onboarding", { open: false, rows: [], mainKey: null, error: "" });
      });
    },

    // Opens the editing row under character `id` at section `focus` (basic when null), or closes
    // it when it is open there already.
    toggleEditor(id, focus = null) {
      const editor = state.ui.editor;
      const same = editor.id === id && (focus === null || focus === editor.focus);
      state.set("editor", { id: same ? null : id, focus: same ? null : focus, error: "" });
      if (same) focusLater(`tr[data-character-id="${CSS.escape(id)}"] .name-btn`);
    },
    closeEditor() {
      state.merge("editor", { id: null });
    },
    editorError(message) {
      state.merge("editor", { error: message || "" });
    },
    removeCharacter(id) {
      state.batch(() => {
        const removed = actions.remove(id);
        if (!removed) return;
        roster.closeEditor();
        notify(`${removed.character.name} 캐릭터를 삭제했습니다.`, {
          action: "되돌리기",
          run: () => {
            const problem = actions.restore(removed);
            if (problem) notify(problem, { error: true });
          },
          timeout: 12000,
        });
      });
    },

    dragStart(e, id) {
      dragId = id;
      e.dataTransfer.effectAllowed = "move";
      e.dataTransfer.setData("text/plain", id);
    },
    dragOver(e, id) {
      if (!dragId) return;
      e.preventDefault();
      state.set("dropTarget", id);
    },
    drop(e, id) {
      e.preventDefault();
      const from = dragId;
      dragId = null;
      state.batch(() => {
        state.set("dropTarget", null);
        if (from && from !== id) actions.move(from, id);
      });
    },
    dragEnd() {
      dragId = null;
      state.set("dropTarget", null);
    },
    handleKey(e, id) {
      if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
      e.preventDefault();
      actions.moveBy(id, e.key === "ArrowUp" ? -1 : 1);
      focusLater(`tr[data-character-id="${CSS.escape(id)}"] .drag-handle`);
    },
  };
  return roster;
}
