// The document's way in and out of the page: reading it (and the reference data) from the server,
// the weekly and daily resets, retrying a failed save, reloading, and exiting the program.
import { describeFailure } from "../rules/failures.js";

export const LIFECYCLE_STATE = {
  reference: { servers: [], classes: [] },
  referenceError: null,
  exited: false,
};

// `loaded` runs after each read of the document, with it.
export function createLifecycle({ api, state, actions, notify, loaded }) {
  const documents = state.documents;
  let exiting = false;

  async function flushOrThrow() {
    await documents.flush();
    if (documents.error) throw documents.error;
  }

  function checkReset() {
    const { weekly, daily } = actions.checkResets();
    if (weekly === "cleared") {
      notify("주간 초기화 시각이 지나 모든 캐릭터의 주간 기록을 0으로 돌렸습니다. 지난 주 기록은 [지난 주] 화면에서 볼 수 있습니다.");
    }
    if (daily.length) notify(`하루 초기화 시각이 지나 내 숙제 ${daily.map((n) => `"${n}"`).join(", ")}의 기록을 0으로 돌렸습니다.`);
  }

  async function loadReference() {
    try {
      const data = await api("/api/reference");
      state.set("reference", {
        servers: Array.isArray(data?.servers) ? data.servers.filter((s) => typeof s?.name === "string") : [],
        classes: Array.isArray(data?.classes) ? data.classes.filter((c) => typeof c?.name === "string") : [],
      });
    } catch (e) {
      state.set("referenceError", describeFailure(e, "서버·직업 목록을 불러오지 못했습니다."));
    }
  }

  // Reads the document from the server, replacing the one held, and applies the weekly reset.
  async function load() {
    const doc = await documents.load();
    state.batch(() => {
      loaded(doc);
      checkReset();
    });
  }

  return {
    flushOrThrow,
    checkReset,

    // The first read: the reference data and the document together. Rejects when the document
    // cannot be read.
    async start() {
      await Promise.all([loadReference(), load()]);
    },

    retrySave() {
      documents.flush();
    },

    // Saves what is pending, then reads the document again from the server; false when that did
    // not happen.
    async reload() {
      try {
        await flushOrThrow();
      } catch (e) {
        const { text } = describeFailure(e, "마지막 변경을 저장하지 못했습니다.");
        if (!window.confirm(`${text}\n\n저장하지 못한 변경을 버리고 다시 불러올까요?`)) return false;
      }
      try {
        await load();
      } catch (e) {
        notify(describeFailure(e, "다시 불러오지 못했습니다."), { error: true, timeout: 12000 });
        return false;
      }
      return true;
    },
    // Reads the document again after the server replaced it (a restore or an import).
    load,

    // Saves what is pending (or, when that fails, asks), then ends the program.
    async exit() {
      if (exiting) return;
      exiting = true;
      try {
        await flushOrThrow();
      } catch (e) {
        const { text } = describeFailure(e, "마지막 변경을 저장하지 못했습니다.");
        if (!window.confirm(`${text}\n\n저장하지 못한 변경을 버리고 종료할까요?`)) {
          exiting = false;
          return;
        }
      }
      try {
        if (typeof window.zerinNativeExit === "function") await window.zerinNativeExit();
        else await api("/api/exit", { method: "POST" });
      } catch {
        // The server may be gone before it answers; the program has ended either way.
      }
      state.set("exited", true);
    },
  };
}
