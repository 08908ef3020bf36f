// The roster's controls outside the document: entering new characters (rows typed before they are
// saved), the editing row under a character, reordering by drag or by Alt+↑/↓, and removing a
// character with an undo. What is typed in the rows and in an open editor but not taken yet is
// kept as the document's `draft` (actions.setDraft), so an exit or a reload loses none of it; the
// draft is saved as the document is. The document, not the window's storage, holds it: the page's
// address has a new port at every start, and storage kept per address would not be found again.
import { MAX_CHARACTERS, CAP_MESSAGE } from "../rules/roster.js";
import { isObject } from "../json.js";

export const ROSTER_STATE = {
  editor: { id: null, focus: null },
  dropTarget: null,
  onboarding: { open: false, rows: [], mainKey: null, mainColumn: true, error: "" },
};

export function focusLater(selector) {
  requestAnimationFrame(() => document.querySelector(selector)?.focus());
}

const text = (v) => (typeof v === "string" ? v : "");

export function createRoster({ state, actions, notify, fields }) {
  let rowKey = 0;
  let dragId = null;
  const blankRow = (r = {}) => ({ key: `r${++rowKey}`, name: text(r.name), server: text(r.server), job: text(r.job) });
  const onboarding = () => state.ui.onboarding;
  const count = () => state.doc.characters.length;

  // The rows as the draft keeps them: only when something is typed in one.
  function keepRows() {
    const ob = onboarding();
    const typed = ob.rows.some((r) => r.name || r.server || r.job);
    actions.setDraft("onboarding", typed
      ? { rows: ob.rows.map(({ name, server, job }) => ({ name, server, job })), main: ob.rows.findIndex((r) => r.key === ob.mainKey) }
      : null);
  }

  // The editor closes: its untaken text and its field messages go.
  function leaveEditor() {
    actions.setDraft("editor", null);
    fields.clear("editor:");
  }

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
    // Hides the rows; what is typed in them stays for the next opening.
    closeOnboarding() {
      state.merge("onboarding", { open: false, error: "" });
    },
    // Opens the rows with `count` of them (1 to the cap), keeping what is typed in the first ones;
    // returns how many there are.
    renderOnboardingRows(wanted) {
      const n = Math.max(1, Math.min(MAX_CHARACTERS, Math.floor(Number(wanted)) || 1));
      const rows = onboarding().rows.slice(0, n);
      while (rows.length < n) rows.push(blankRow());
      state.batch(() => {
        state.merge("onboarding", { rows, open: true });
        keepRows();
      });
      return rows.length;
    },
    // A document was read: the editor of the one before closes, and its draft comes back.
    loaded(doc) {
      state.batch(() => {
        state.set("editor", { id: null, focus: null });
        fields.clear("");
        roster.restoreDraft(doc);
      });
    },
    // Brings back what the document's draft kept (after a start, a reload, an exit): the rows of
    // new characters, and the editor with its untaken fields when its character is still there.
    restoreDraft(doc) {
      const draft = isObject(doc.draft) ? doc.draft : {};
      const ob = isObject(draft.onboarding) && Array.isArray(draft.onboarding.rows) ? draft.onboarding : null;
      state.batch(() => {
        if (ob && ob.rows.length) {
          const rows = ob.rows.slice(0, MAX_CHARACTERS).map((r) => blankRow(isObject(r) ? r : {}));
          state.merge("onboarding", { open: true, rows, mainKey: rows[ob.main]?.key ?? null, error: "" });
        }
        const ed = isObject(draft.editor) ? draft.editor : null;
        if (ed && doc.characters.some((c) => isObject(c) && c.id === ed.characterId)) {
          state.set("editor", { id: ed.characterId, focus: null });
        }
      });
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
        state.batch(() => {
          state.merge("onboarding", { rows: [...ob.rows, blankRow()], error: "" });
          keepRows();
        });
      }
      focusLater("#onboardingCharacterRows tr:last-child .ob-name");
    },
    removeOnboardingRow(key) {
      const rows = onboarding().rows.filter((r) => r.key !== key);
      state.batch(() => {
        state.merge("onboarding", { rows: rows.length ? rows : [blankRow()] });
        keepRows();
      });
    },
    // What is typed in a row: `field` is name, server or job.
    typeOnboardingRow(key, field, value) {
      state.batch(() => {
        state.merge("onboarding", { rows: onboarding().rows.map((r) => (r.key === key ? { ...r, [field]: value } : r)) });
        keepRows();
      });
    },
    chooseOnboardingMain(key) {
      state.batch(() => {
        state.merge("onboarding", { mainKey: key });
        keepRows();
      });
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
        actions.setDraft("onboarding", null);
      });
    },

    // Opens the editing row under character `id` at section `focus` (basic when null), or closes
    // it when it is open there already.
    toggleEditor(id, focus = null) {
      const editor = state.ui.editor;
      const same = editor.id === id && (focus === null || focus === editor.focus);
      state.batch(() => {
        if (editor.id !== null && (same || editor.id !== id)) leaveEditor();
        state.set("editor", { id: same ? null : id, focus: same ? null : focus });
      });
      if (same) focusLater(`tr[data-character-id="${CSS.escape(id)}"] .name-btn`);
    },
    closeEditor() {
      state.batch(() => {
        leaveEditor();
        state.merge("editor", { id: null });
      });
    },
    // What is typed in field `field` of the open editor, before it is taken.
    typeEditor(field, value) {
      const id = state.ui.editor.id;
      if (id === null) return;
      const draft = state.doc.draft?.editor;
      const kept = draft?.characterId === id && isObject(draft.fields) ? draft.fields : {};
      actions.setDraft("editor", { characterId: id, fields: { ...kept, [field]: value } });
    },
    // The field's text was taken: it is no longer a draft.
    tookEditorField(field) {
      const draft = state.doc.draft?.editor;
      if (!isObject(draft?.fields) || !(field in draft.fields)) return;
      const { [field]: _, ...rest } = draft.fields;
      actions.setDraft("editor", Object.keys(rest).length ? { ...draft, fields: rest } : null);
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
