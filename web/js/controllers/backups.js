// Backups and the document's files in the page: the backup list, a manual backup, restoring one,
// exporting the document to a file and importing one, where the data lives (diagnostics and the
// data-rescue status), and the space the safety copies and backups take, with removing old safety
// copies. Anything that replaces or removes is confirmed first and saves what is pending before
// it; an import file is checked whole before the confirmation; the server checks what it is given,
// and a refusal changes nothing here. What the settings view shows of it is the `backups` slice of
// the page state; failures are kept as rules/failures.js words them.
import { exportFileName, rosterSummary, checkImport, prunePreview } from "../rules/backups.js";
import { describeFailure, formatBytes, MAX_UPLOAD_BYTES } from "../rules/failures.js";

export const PRUNE_AGES = Object.freeze([7, 30, 90, 180, 365]);

export const BACKUPS_STATE = {
  backups: {
    loaded: false, loading: false, items: [], listError: null, diagnostics: null, diagnosticsError: null, rescue: null,
    busy: "", importError: null, safety: null, safetyError: null, pruneDays: 30,
  },
};

// "백업" → "백업하지 못했습니다.", as each step's failure sentence begins.
const FAILED = {
  백업: "백업을 만들지 못했습니다.",
  복원: "백업을 복원하지 못했습니다.",
  "파일로 내보내기": "파일로 내보내지 못했습니다.",
  가져오기: "파일을 가져오지 못했습니다.",
  "안전 사본 정리": "안전 사본을 지우지 못했습니다.",
};

export function createBackups({ api, state, notify, ask, reload, busyReason, now }) {
  const documents = state.documents;
  const current = () => `지금 데이터: 캐릭터 ${state.doc.characters.length}명 (${rosterSummary(state.doc.characters)})`;
  const show = (fields) => state.merge("backups", fields);

  async function load() {
    show({ loading: true });
    const [items, diagnostics, rescue, safety] = await Promise.allSettled([
      api("/api/backups"), api("/api/diagnostics"), api("/api/data-rescue/status"), api("/api/safety-backups"),
    ]);
    const failure = (result, failed) => (result.status === "rejected" ? describeFailure(result.reason, failed) : null);
    show({
      loading: false,
      loaded: true,
      items: items.status === "fulfilled" && Array.isArray(items.value) ? items.value : [],
      listError: failure(items, "백업 목록을 읽지 못했습니다."),
      diagnostics: diagnostics.status === "fulfilled" ? diagnostics.value : null,
      diagnosticsError: failure(diagnostics, "데이터 위치를 읽지 못했습니다."),
      rescue: rescue.status === "fulfilled" ? rescue.value : null,
      safety: safety.status === "fulfilled" && Array.isArray(safety.value?.items) ? safety.value : null,
      safetyError: failure(safety, "안전 사본 목록을 읽지 못했습니다."),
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
      if (documents.error) {
        const { text, detail } = describeFailure(documents.error, "마지막 변경을 저장하지 못했습니다.");
        notify({ text: `${text} 저장이 된 뒤에 다시 해 주세요.`, detail }, { error: true, timeout: 12000 });
        return false;
      }
      await work();
      return true;
    } catch (e) {
      notify(describeFailure(e, FAILED[label] ?? `${label}하지 못했습니다.`), { error: true, timeout: 12000 });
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

    // Replaces the document with the file's: the file is checked whole first, and what it changes
    // is shown in the one confirmation; the server checks it again as it saves.
    async askImport(file) {
      show({ importError: null });
      let text = "";
      try {
        // A file past the host's limit is refused by its size, unread.
        if (file.size <= MAX_UPLOAD_BYTES) text = await file.text();
      } catch (e) {
        show({ importError: { text: `${file.name} 파일을 읽지 못했습니다. 파일이 열려 있지 않은지 확인하고 다시 고르세요.`, detail: e.message } });
        return false;
      }
      const checked = checkImport({ name: file.name, size: file.size, text }, state.doc);
      if (!checked.ok) {
        show({ importError: { text: checked.text, detail: checked.detail } });
        return false;
      }
      const ok = await ask({
        title: "파일에서 가져오기",
        lines: [
          current(),
          ...checked.lines,
          "지금 데이터 전체가 이 파일의 내용으로 바뀝니다. 바뀌기 전의 파일은 프로필 폴더의 safety_backups에 안전 사본으로 남습니다.",
        ],
        confirmLabel: "가져오기",
      });
      if (!ok) return false;
      return exclusive("가져오기", async () => {
        try {
          await api("/api/state", { method: "POST", body: text });
        } catch (e) {
          show({ importError: describeFailure(e, `${file.name} 파일을 가져오지 못했습니다.`) });
          throw e;
        }
        await reload();
        notify(`${file.name} 파일을 가져왔습니다.`);
      });
    },

    choosePruneAge(days) {
      show({ pruneDays: days });
    },

    // Removes the safety copies older than the chosen age (the newest 20 always stay), once
    // confirmed with what will go.
    async askPrune() {
      const { safety, pruneDays: days } = state.ui.backups;
      if (!safety) return false;
      const { count, bytes } = prunePreview(safety.items, days, now(), safety.kept);
      if (count === 0) {
        notify(`${days}일보다 오래된 안전 사본이 없습니다 (가장 최근 ${safety.kept}개는 늘 남깁니다).`);
        return false;
      }
      const ok = await ask({
        title: "오래된 안전 사본 지우기",
        lines: [
          `안전 사본 ${safety.count}개 (${formatBytes(safety.totalBytes)}) 중 ${days}일보다 오래된 ${count}개 (${formatBytes(bytes)})를 지웁니다.`,
          `가장 최근 안전 사본 ${safety.kept}개와 백업은 그대로 남습니다. 지운 안전 사본은 되살릴 수 없습니다.`,
        ],
        confirmLabel: `${count}개 지우기`,
      });
      if (!ok) return false;
      return exclusive("안전 사본 정리", async () => {
        try {
          const done = await api("/api/safety-backups/prune", { method: "POST", body: { olderThanDays: days } });
          notify(`안전 사본 ${done.removed}개 (${formatBytes(done.removedBytes)})를 지웠습니다.`);
        } finally {
          await load();
        }
      });
    },
  };
}
