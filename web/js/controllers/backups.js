// Backups and the document's files in the page: the backup list, a manual backup, restoring one,
// exporting the document to a file and importing one, and where the data lives (diagnostics and
// the data-rescue status). Anything that replaces the document is confirmed first and saves what
// is pending before it; the server checks what it is given, and a refusal changes nothing here.
// What the settings view shows of it is the `backups` slice of the page state.
import { parseJson, isObject } from "../json.js";
import { exportFileName, rosterSummary } from "../rules/backups.js";

export const BACKUPS_STATE = {
  backups: {
    loaded: false, loading: false, items: [], listError: "", diagnostics: null, diagnosticsError: "", rescue: null,
    busy: "", importError: "",
  },
};

export function createBackups({ api, state, notify, ask, reload, busyReason, now }) {
  const documents = state.documents;
  const current = () => `지금 데이터: 캐릭터 ${state.doc.characters.length}명 (${rosterSummary(state.doc.characters)})`;
  const show = (fields) => state.merge("backups", fields);

  async function load() {
    show({ loading: true });
    const [items, diagnostics, rescue] = await Promise.allSettled([
      api("/api/backups"), api("/api/diagnostics"), api("/api/data-rescue/status"),
    ]);
    show({
      loading: false,
      loaded: true,
      items: items.status === "fulfilled" && Array.isArray(items.value) ? items.value : [],
      listError: items.status === "rejected" ? items.reason.message : "",
      diagnostics: diagnostics.status === "fulfilled" ? diagnostics.value : null,
      diagnosticsError: diagnostics.status === "rejected" ? diagnostics.reason.message : "",
      rescue: rescue.status === "fulfilled" ? rescue.value : null,
    });
  }

  // Runs `work` as the one replacing or backing-up step under way, after saving what is pending.
  async function exclusive(label, work) {
    if (state.ui.backups.busy) return false;
    const blocked = busyReason();
    if (blocked) {
      notify(blocked, { error: true });
      return false;
    }
    show({ busy: label });
    try {
      await documents.flush();
      if (documents.error) throw new Error(`저장하지 못한 변경이 있습니다: ${documents.error.message}`);
      await work();
      return true;
    } catch (e) {
      notify(`${label} 실패: ${e.message}`, { error: true, timeout: 12000 });
      return false;
    } finally {
      show({ busy: "" });
    }
  }

  return {
    load,

    create() {
      return exclusive("백업", async () => {
        const item = await api("/api/backup/manual", { method: "POST" });
        notify(`백업을 만들었습니다: ${item?.name ?? ""}`);
        await load();
      });
    },

    async askRestore(item) {
      const ok = await ask({
        title: "백업으로 되돌리기",
        lines: [
          current(),
          `백업: ${item.name} (캐릭터 ${item.characterCount}명, ${new Date(item.createdAt).toLocaleString("ko-KR")})`,
          "지금 데이터 전체가 이 백업의 내용으로 바뀝니다. 바뀌기 전의 파일은 프로필 폴더의 safety_backups에 안전 사본으로 남습니다.",
        ],
        confirmLabel: "이 백업으로 복원",
      });
      if (!ok) return false;
      return exclusive("복원", async () => {
        await api("/api/restore", { method: "POST", body: { name: item.name } });
        await reload();
        notify(`백업을 복원했습니다: ${item.name}`);
        await load();
      });
    },

    // Downloads the document as the server holds it, after saving what is pending.
    export() {
      return exclusive("파일로 내보내기", async () => {
        const text = await api("/api/state", { text: true });
        const profileId = state.doc.profile?.profileId ?? state.ui.backups.diagnostics?.profileId;
        const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
        const a = Object.assign(document.createElement("a"), { href: url, download: exportFileName(profileId, now()) });
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
      });
    },

    // Replaces the document with the file's, once confirmed; the server checks it as it saves.
    async askImport(file) {
      show({ importError: "" });
      let text;
      let doc;
      try {
        text = await file.text();
        doc = parseJson(text);
        if (!isObject(doc)) throw new Error("JSON 객체가 아닙니다");
      } catch (e) {
        show({ importError: `${file.name}: 읽을 수 없는 파일입니다 (${e.message}).` });
        return false;
      }
      const count = Array.isArray(doc.characters) ? doc.characters.length : 0;
      const ok = await ask({
        title: "파일에서 가져오기",
        lines: [
          current(),
          `파일: ${file.name} (캐릭터 ${count}명: ${rosterSummary(doc.characters)})`,
          "지금 데이터 전체가 이 파일의 내용으로 바뀝니다. 바뀌기 전의 파일은 프로필 폴더의 safety_backups에 안전 사본으로 남습니다.",
        ],
        confirmLabel: "가져오기",
      });
      if (!ok) return false;
      return exclusive("가져오기", async () => {
        try {
          await api("/api/state", { method: "POST", body: text });
        } catch (e) {
          show({ importError: `${file.name}: ${e.message}` });
          throw e;
        }
        await reload();
        notify(`${file.name} 파일을 가져왔습니다.`);
      });
    },
  };
}
