// The page's parts wired together: the document store and the page state around it, the actions,
// and the controllers the views call. `start` reads the document, draws the views and keeps the
// weekly and daily resets and the save going.
import { DocumentStore } from "./store.js";
import { PageState } from "./state.js";
import { createActions } from "./actions.js";
import { NAVIGATION_STATE, createNavigation } from "./controllers/navigation.js";
import { NOTICE_STATE, createNotices } from "./controllers/notices.js";
import { ROSTER_STATE, createRoster } from "./controllers/roster.js";
import { LIFECYCLE_STATE, createLifecycle } from "./controllers/lifecycle.js";
import { LOOKUP_STATE, createLookup } from "./controllers/lookup.js";
import { BACKUPS_STATE, createBackups } from "./controllers/backups.js";
import { FIELDS_STATE, createFields } from "./controllers/fields.js";
import { APPEARANCE_STATE, createAppearance } from "./controllers/appearance.js";
import { createDevaCatalog } from "./views/deva_catalog.js";
import { mount } from "./views/mount.js";

const RESET_CHECK_MS = 30000;
const INITIAL_ONBOARDING_ROWS = 5;

// `root` is the element the views are drawn into.
export function createPage({ api, root, now = () => Date.now() }) {
  const documents = new DocumentStore({ api });
  const state = new PageState(documents, {
    ...NAVIGATION_STATE, ...NOTICE_STATE, ...ROSTER_STATE, ...LIFECYCLE_STATE, ...LOOKUP_STATE, ...BACKUPS_STATE, ...FIELDS_STATE, ...APPEARANCE_STATE,
  });
  const actions = createActions(documents, { now });
  const notices = createNotices({ state });
  const notify = notices.notify;
  const fields = createFields({ state });
  const appearance = createAppearance({ state });
  const roster = createRoster({ state, actions, notify, fields });
  const lifecycle = createLifecycle({ api, state, actions, notify, loaded: (doc) => roster.loaded(doc) });
  const lookup = createLookup({ api, state, actions, notify, now });
  const backups = createBackups({
    api, state, notify, now,
    ask: notices.ask,
    reload: lifecycle.load,
    busyReason: () => (lookup.busy ? "공식 정보 갱신이 끝난 뒤에 다시 해 주세요." : ""),
  });
  const nav = createNavigation({ state, enterSettings: () => backups.load() });
  const devaCatalog = createDevaCatalog({
    getCatalog: () => state.doc?.devaPassCatalog ?? [],
    actions,
    flush: lifecycle.flushOrThrow,
    announce: (text) => notify(text, { error: true }),
  });

  // What the views call.
  const app = { now, actions, nav, notices, fields, roster, lifecycle, lookup, backups, devaCatalog };
  let mounted = false;
  let drawViews = () => {};

  return {
    app,
    state,

    get started() {
      return state.doc !== null;
    },

    // Draws at once every view not drawn yet: the hidden ones are drawn after the first view has
    // been painted, and what reads them before that (the page contract) asks for them here.
    drawViews() {
      drawViews();
    },

    // Reads the reference data and the document, then draws the page; rejects when the document
    // cannot be read.
    async start() {
      await lifecycle.start();
      if (state.doc.characters.length === 0 && state.ui.onboarding.rows.length === 0) {
        roster.renderOnboardingRows(INITIAL_ONBOARDING_ROWS);
      }
      if (mounted) return;
      mounted = true;
      appearance.watch();
      drawViews = mount(app, state, root);
      setInterval(lifecycle.checkReset, RESET_CHECK_MS);
      document.addEventListener("visibilitychange", () => document.visibilityState === "visible" && lifecycle.checkReset());
      window.addEventListener("beforeunload", (e) => {
        if (!documents.dirty) return;
        documents.flush();
        e.preventDefault();
        e.returnValue = "";
      });
    },
  };
}
