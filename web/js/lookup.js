// The official lookup in the page: searching a character to link it, and refreshing linked
// characters in batches with progress and a cancel that aborts the request under way (the server
// then stops its worker). Results go into the document through the actions; what the page shows
// lives in `ui.link` and `ui.refresh`, and the views only call these functions.
import { isAbort } from "./api.js";
import { BATCH_LIMIT, chunks, isLinked, queryFor } from "./rules/plaync.js";

export const CANCELLED = "취소했습니다. 조회 중이던 캐릭터는 갱신되지 않았습니다.";

export function createLookup({ api, store, actions, ui, rerender, notify, now }) {
  let searchAbort = null;
  let refreshAbort = null;

  ui.link = { open: false, characterId: null, query: null, busy: false, startedAt: 0, results: null, error: "" };
  ui.refresh = { running: false };

  const character = (id) => store.doc.characters.find((c) => c.id === id);

  async function search(query) {
    const link = ui.link;
    searchAbort?.abort();
    const controller = (searchAbort = new AbortController());
    Object.assign(link, { query, busy: true, startedAt: now(), results: null, error: "" });
    rerender();
    try {
      const answer = await api("/api/character/search", { method: "POST", body: queryFor(query), signal: controller.signal });
      link.results = Array.isArray(answer?.results) ? answer.results : [];
      if (link.results.length === 0) link.error = "검색 결과가 없습니다.";
    } catch (e) {
      link.error = isAbort(e) ? "검색을 취소했습니다." : e.message;
    } finally {
      if (searchAbort === controller) {
        searchAbort = null;
        link.busy = false;
      }
      rerender();
    }
  }

  // Runs the lookups of `ids` (linked characters only), BATCH_LIMIT to a request, one request at a
  // time. Each result is saved as it comes; a failure of one character is listed and the rest go
  // on; cancelling ends the run after aborting the request under way.
  async function refresh(ids) {
    if (ui.refresh.running) return;
    const targets = ids.map(character).filter((c) => c && isLinked(c));
    if (targets.length === 0) return;
    const controller = (refreshAbort = new AbortController());
    const run = (ui.refresh = {
      running: true, startedAt: now(), finishedAt: 0, total: targets.length, done: 0, updated: 0,
      current: [], failures: [], cancelled: false,
    });
    rerender();
    const fail = (c, error) => run.failures.push({ id: c.id, name: c.name, server: c.server, error });
    for (const batch of chunks(targets, BATCH_LIMIT)) {
      // The roster as it is now: a character renamed or removed meanwhile is looked up as it stands.
      const entries = batch.map((c) => character(c.id)).filter(Boolean);
      if (entries.length === 0) {
        run.done += batch.length;
        continue;
      }
      run.current = entries.map((c) => c.name);
      rerender();
      let answer;
      try {
        answer = await api("/api/character/batch", {
          method: "POST", body: { characters: entries.map(queryFor) }, signal: controller.signal,
        });
      } catch (e) {
        if (isAbort(e)) {
          run.cancelled = true;
          break;
        }
        for (const c of entries) fail(c, e.message);
        run.done += batch.length;
        continue;
      }
      const items = Array.isArray(answer?.results) ? answer.results : [];
      entries.forEach((c, i) => {
        const item = items[i];
        if (item?.ok === true && item.result) {
          const problem = actions.takeDetail(c.id, item.result);
          if (problem) fail(c, problem);
          else run.updated++;
        } else {
          fail(c, item?.error || "결과를 받지 못했습니다.");
        }
      });
      run.done += batch.length;
    }
    Object.assign(run, { running: false, current: [], finishedAt: now() });
    refreshAbort = null;
    rerender();
  }

  return {
    openLink(id) {
      const c = character(id);
      if (!c) return;
      searchAbort?.abort();
      ui.link = {
        open: true, characterId: id, query: { name: c.name ?? "", server: c.server ?? "", job: c.job ?? "" },
        busy: false, startedAt: 0, results: null, error: "",
      };
      rerender();
    },
    closeLink() {
      searchAbort?.abort();
      ui.link = { ...ui.link, open: false, busy: false };
      rerender();
    },
    search,
    cancelSearch() {
      searchAbort?.abort();
    },
    // Links the open character to `detail`, one of the search results.
    choose(detail) {
      const id = ui.link.characterId;
      const problem = actions.takeDetail(id, detail);
      if (problem) {
        ui.link.error = problem;
        rerender();
        return;
      }
      ui.link = { ...ui.link, open: false };
      notify(`${detail.name} (${detail.server}) 캐릭터를 공식 정보와 연결했습니다.`);
    },

    cancelledText: CANCELLED,
    refresh,
    refreshAll() {
      return refresh(store.doc.characters.filter(isLinked).map((c) => c.id));
    },
    cancelRefresh() {
      refreshAbort?.abort();
    },
    closeRefresh() {
      if (ui.refresh.running) return;
      ui.refresh = { running: false };
      rerender();
    },
    get busy() {
      return ui.refresh.running;
    },
  };
}
