// Where the user is: the view shown, the character the growth view follows, the bus run selected,
// the past week shown (its index in the kept weeks; -1 for the last), and the guide (open or not,
// and its tab).

export const VIEWS = [
  { id: "characters", label: "캐릭터" },
  { id: "corridor", label: "회랑" },
  { id: "bus", label: "버스" },
  { id: "growth", label: "성장" },
  { id: "weeks", label: "지난 주" },
  { id: "settings", label: "설정" },
];

export const NAVIGATION_STATE = {
  view: "characters",
  growthCharacter: "",
  busSelected: 0,
  weekChosen: -1,
  guideOpen: false,
  guideTab: "start",
};

// `enterSettings` runs each time the settings view is chosen.
export function createNavigation({ state, enterSettings }) {
  return {
    // Shows view `name` ("table", "main" and "home" name the character view); false when there is
    // no such view.
    setView(name) {
      const view = name === "table" || name === "main" || name === "home" ? "characters" : name;
      if (!VIEWS.some((v) => v.id === view)) return false;
      state.set("view", view);
      if (view === "settings") enterSettings();
      return true;
    },

    showGrowth(id) {
      state.batch(() => {
        state.set("growthCharacter", id);
        state.set("view", "growth");
      });
    },

    chooseWeek(index) {
      state.set("weekChosen", index);
    },

    selectBus(index) {
      state.set("busSelected", index);
    },

    openGuide() {
      state.set("guideOpen", true);
    },
    closeGuide() {
      state.set("guideOpen", false);
    },
    // The dialog closed by itself (Escape) or on request: the focus goes back to its button.
    guideClosed() {
      state.set("guideOpen", false);
      document.getElementById("guideBtn")?.focus();
    },
    guideTab(id) {
      state.set("guideTab", id);
    },
  };
}
