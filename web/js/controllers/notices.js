// What the page tells the user: notices at the bottom (a text and at most one action, gone after a
// while), and the one confirmation asked before something is replaced.

export const NOTICE_STATE = { notices: [], confirm: null };

const KEPT_NOTICES = 4;

// A notice's `text` is a sentence, or a failure of rules/failures.js ({ text, detail }) whose detail
// is shown behind "자세히".
export function createNotices({ state }) {
  let lastId = 0;

  const notices = {
    notify(text, { action = null, run = null, error = false, timeout = 6000 } = {}) {
      const notice = { id: ++lastId, text, action, run, error };
      state.set("notices", (list) => [...list.slice(1 - KEPT_NOTICES), notice]);
      setTimeout(() => notices.dismiss(notice.id), timeout);
    },
    dismiss(id) {
      state.set("notices", (list) => (list.some((n) => n.id === id) ? list.filter((n) => n.id !== id) : list));
    },
    act(notice) {
      notices.dismiss(notice.id);
      notice.run?.();
    },

    // Resolves true when the user confirms, false otherwise. One at a time: asking again answers
    // the earlier question with false.
    ask({ title, lines, confirmLabel }) {
      state.ui.confirm?.resolve(false);
      return new Promise((resolve) => state.set("confirm", { title, lines, confirmLabel, resolve }));
    },
    answer(yes) {
      const c = state.ui.confirm;
      if (!c) return;
      state.set("confirm", null);
      c.resolve(yes);
    },
  };
  return notices;
}
