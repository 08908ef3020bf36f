// The messages shown next to fields whose text was refused (a number out of range, a name with a
// hidden character), keyed by the field's id. A field's message goes when its text is taken.
export const FIELDS_STATE = { fieldErrors: {} };

export function createFields({ state }) {
  return {
    // Shows `message` next to field `id`, or takes its message away when `message` is empty.
    report(id, message) {
      state.set("fieldErrors", (all) => {
        if ((all[id] ?? "") === (message ?? "")) return all;
        const next = { ...all };
        if (message) next[id] = message;
        else delete next[id];
        return next;
      });
    },
    // Takes away the messages of every field whose id starts with `prefix`.
    clear(prefix) {
      state.set("fieldErrors", (all) => {
        const keys = Object.keys(all).filter((k) => k.startsWith(prefix));
        if (keys.length === 0) return all;
        const next = { ...all };
        for (const k of keys) delete next[k];
        return next;
      });
    },
  };
}
