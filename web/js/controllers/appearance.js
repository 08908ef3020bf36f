// The theme: the document's choice (`settings.theme`: "system", "light" or "dark"), and, for
// "system", the system's preference, which the page follows while it is open.
export const THEMES = Object.freeze([
  { id: "system", label: "시스템 설정 따르기" },
  { id: "light", label: "밝게" },
  { id: "dark", label: "어둡게" },
]);

export const APPEARANCE_STATE = { systemDark: false };

// "light" or "dark": what the page shows for `choice` when the system prefers dark or not. An
// unknown choice follows the system.
export function themeOf(choice, systemDark) {
  if (choice === "light" || choice === "dark") return choice;
  return systemDark ? "dark" : "light";
}

export function createAppearance({ state }) {
  return {
    // Follows the system's preference into the page state from now on.
    watch() {
      const query = window.matchMedia?.("(prefers-color-scheme: dark)");
      if (!query) return;
      state.set("systemDark", query.matches);
      query.addEventListener("change", (e) => state.set("systemDark", e.matches));
    },
  };
}
