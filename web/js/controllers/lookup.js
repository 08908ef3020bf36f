// The official lookup in the page: searching a character to link it, and refreshing linked
// characters in batches with progress and a cancel that aborts the request under way (the server
// then stops its worker). Results go into the document through the actions; what the page shows
// of it is the `link` and `refresh` slices of the page state. A failure is kept as a sentence of
// the page's own (a refusal of the roster's rules) or as rules/failures.js words the host's text.
import { isAbort } from "../api.js";
import { BATCH_LIMIT, chunks, isLinked, queryFor } from "../rules/plaync.js";
import { describeLookupFailure } from "../rules/failures.js";

export const CANCELLED = "취소했습니다. 조회 중이던 캐릭터는 갱신되지 않았습니다.";

export const LOOKUP_STATE = {
  link: { open: false, characterId: null, query: null, busy: false, startedAt: 0, results: null, error: "" },
  refresh: { running: false },
};

export function createLookup({ api, state, actions, notify, now }) {
  // The search under way; null once it is over or left behind by the dialog closing or opening
  // for another character, whose results then go nowhere.
  let searchAbort = null;
  let refreshAbort = null;

  const character = (id) => state.doc.characters.find((c) => c.id === id);

  function leaveSearch() {
    searchAbort?.abort();
    searchAbort = null;
  }

  async function search(query) {
    searchAbort?.abort();
    const controller = (searchAbort = new AbortController());
    state.merge("link", { query, busy: true, startedAt: now(), results: null, error: "" });
    let outcome;
    try {
      const answer = await api("/api/character/search", { method: "POST", body: queryFor(query), signal: controller.signal });
      const results = Array.isArray(answer?.results) ? answer.results : [];
      outcome = { results, error: results.length === 0 ? "검색 결과가 없습니다." : "" };
    } catch (e) {
      outcome = { error: isAbort(e) ? "검색을 취소했습니다." : describeLookupFailure(e) };
    }
    if (searchAbort !== controller) return;
    searchAbort = null;
    state.merge("link", { ...outcome, busy: false });
  }

  // Runs the lookups of `ids` (linked characters only), BATCH_LIMIT to a request, one request at a
  // time. Each result is saved as it comes; a failure of one character is listed and the rest go
  // on; cancelling ends the run after aborting the request under way.
  async function refresh(ids) {
    if (state.ui.refresh.running) return;
    const targets = ids.map(character).filter((c) => c && isLinked(c));
    if (targets.length === 0) return;
    const controller = (refreshAbort = new AbortController());
    state.set("refresh", {
      running: true, startedAt: now(), finishedAt: 0, total: targets.length, done: 0, updated: 0,
      current: [], failures: [], cancelled: false,
    });
    const progress = (change) => state.set("refresh", (run) => ({ ...run, ...change(run) }));
    const failure = (c, error) => ({ id: c.id, name: c.name, server: c.server, error });
    for (const batch of chunks(targets, BATCH_LIMIT)) {
      // The roster as it is now: a character renamed or removed meanwhile is looked up as it stands.
      const entries = batch.map((c) => character(c.id)).filter(Boolean);
      if (entries.length === 0) {
        progress((run) => ({ done: run.done + batch.length }));
        continue;
      }
      progress(() => ({ current: entries.map((c) => c.name) }));
      let answer;
      try {
        answer = await api("/api/character/batch", {
          method: "POST", body: { characters: entries.map(queryFor) }, signal: controller.signal,
        });
      } catch (e) {
        if (isAbort(e)) {
          progress(() => ({ cancelled: true }));
          break;
        }
        const failures = entries.map((c) => failure(c, describeLookupFailure(e)));
        progress((run) => ({ failures: [...run.failures, ...failures], done: run.done + batch.length }));
        continue;
      }
      const items = Array.isArray(answer?.results) ? answer.results : [];
      state.batch(() => {
        const failures = [];
        let updated = 0;
        entries.forEach((c, i) => {
          const item = items[i];
          if (item?.ok === true && item.result) {
            const problem = actions.takeDetail(c.id, item.result);
            if (problem) failures.push(failure(c, problem));
            else updated++;
          } else {
            failures.push(failure(c, item?.error ? describeLookupFailure({ message: item.error }) : "결과를 받지 못했습니다."));
          }
        });
        progress((run) => ({ failures: [...run.failures, ...failures], updated: run.updated + updated, done: run.done + batch.length }));
      });
    }
    refreshAbort = null;
    progress(() => ({ running: false, current: [], finishedAt: now() }));
  }

  return {
    openLink(id) {
      const c = character(id);
      if (!c) return;
      leaveSearch();
      state.set("link", {
        open: true, characterId: id, query: { name: c.name ?? "", server: c.server ?? "", job: c.job ?? "" },
        busy: false, startedAt: 0, results: null, error: "",
      });
    },
    closeLink() {
      leaveSearch();
      state.merge("link", { open: false, busy: false });
    },
    search,
    cancelSearch() {
      searchAbort?.abort();
    },
    // Links the open character to `detail`, one of the search results.
    choose(detail) {
      state.batch(() => {
        const problem = actions.takeDetail(state.ui.link.characterId, detail);
        if (problem) {
          state.merge("link", { error: problem });
          return;
        }
        state.merge("link", { open: false });
        notify(`${detail.name} (${detail.server}) 캐릭터를 공식 정보와 연결했습니다.`);
      });
    },

    cancelledText: CANCELLED,
    refresh,
    refreshAll() {
      return refresh(state.doc.characters.filter(isLinked).map((c) => c.id));
    },
    cancelRefresh() {
      refreshAbort?.abort();
    },
    closeRefresh() {
      if (state.ui.refresh.running) return;
      state.set("refresh", LOOKUP_STATE.refresh);
    },
    get busy() {
      return state.ui.refresh.running;
    },
  };
}
