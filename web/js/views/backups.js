// Settings panels for the document's files: the backups (list, a manual backup, restoring one),
// exporting and importing the document, and where the data lives with the data-rescue status.
import { html } from "./html.js";
import { backupLabel } from "../rules/backups.js";
import { formatBytes as size } from "../rules/failures.js";
import { PRUNE_AGES } from "../controllers/backups.js";
import { Failure } from "./failure.js";

const stamp = (text) => {
  const at = Date.parse(text);
  return Number.isFinite(at) ? new Date(at).toLocaleString("ko-KR", { dateStyle: "short", timeStyle: "medium" }) : text ?? "";
};

export function BackupsPanel({ app, backups: b }) {
  const busy = !!b.busy;
  return html`<section class="panel backups-panel" id="backupsPanel" aria-labelledby="setBackupTitle">
    <h3 id="setBackupTitle">백업</h3>
    <p class="hint">지금 저장된 데이터를 백업 파일로 남기고, 고른 백업으로 되돌립니다. 되돌리기 전에 무엇이 바뀌는지 확인합니다.</p>
    <div class="actions">
      <button type="button" class="primary" id="backupCreate" disabled=${busy} onClick=${() => app.backups.create()}>지금 백업</button>
      <button type="button" id="backupRefresh" disabled=${b.loading} onClick=${() => app.backups.load()}>목록 새로 고침</button>
      ${b.busy ? html`<span class="hint" role="status">${b.busy} 중…</span>` : ""}
    </div>
    <${Failure} id="backupListError" failure=${b.listError} />
    <div class="table-wrap backups-wrap"><table class="backups-table" id="backupList">
      <thead><tr><th>백업</th><th>종류</th><th>만든 시각</th><th class="num">캐릭터</th><th class="num">크기</th><th><span class="sr-only">복원</span></th></tr></thead>
      <tbody>${b.items.length ? b.items.map((item) => html`<tr key=${item.name} data-backup=${item.name}>
        <td class="backup-name" title=${item.name}>${item.name}</td><td>${backupLabel(item)}</td><td>${stamp(item.createdAt)}</td>
        <td class="num">${item.characterCount}명</td><td class="num">${size(item.size)}</td>
        <td><button type="button" class="backup-restore" disabled=${busy} onClick=${() => app.backups.askRestore(item)}>복원</button></td>
      </tr>`) : html`<tr class="empty"><td colspan="6">${b.listError ? "백업 목록을 읽지 못했습니다." : b.loaded ? "백업이 없습니다." : "불러오는 중…"}</td></tr>`}</tbody>
    </table></div>
  </section>`;
}

export function FilePanel({ app, backups: b }) {
  const busy = !!b.busy;
  return html`<section class="panel" aria-labelledby="setFileTitle">
    <h3 id="setFileTitle">파일로 옮기기</h3>
    <p class="hint">저장 파일 전체를 내려받거나, 내려받아 둔 파일로 지금 데이터를 바꿉니다. 파일은 저장할 때 검사되며, 맞지 않는 파일은 거절되고 지금 데이터는 그대로입니다.</p>
    <div class="actions">
      <button type="button" id="exportBtn" disabled=${busy} onClick=${() => app.backups.export()}>파일로 내보내기</button>
      <label class=${`button${busy ? " disabled" : ""}`}>파일에서 가져오기
        <input type="file" id="importFile" class="sr-only" accept=".json,application/json" disabled=${busy}
          onChange=${(e) => {
            const file = e.currentTarget.files?.[0];
            e.currentTarget.value = "";
            if (file) app.backups.askImport(file);
          }} /></label>
    </div>
    <${Failure} id="importError" failure=${b.importError} />
  </section>`;
}

// A path under the data root, written with the root's own separator.
function under(root, ...parts) {
  const sep = root.includes("\\") && !root.includes("/") ? "\\" : "/";
  return [root.replace(/[\\/]+$/, ""), ...parts].join(sep);
}

export function DataPanel({ backups }) {
  const { diagnostics: d, diagnosticsError, rescue: r } = backups;
  const profile = d ? under(String(d.dataRoot ?? ""), "profiles", String(d.profileId ?? "")) : "";
  const row = (label, value, id) => html`<tr><th scope="row">${label}</th><td id=${id}>${value}</td></tr>`;
  return html`<section class="panel data-panel" id="dataPanel" aria-labelledby="setDataTitle">
    <h3 id="setDataTitle">데이터 위치</h3>
    <${Failure} id="diagnosticsError" failure=${diagnosticsError} />
    ${d ? html`<table class="facts"><tbody>
      ${row("데이터 폴더", html`<code>${d.dataRoot}</code>`, "diagDataRoot")}
      ${row("프로필", html`<code>${d.profileId}</code>${d.profileRole ? ` (${d.profileRole})` : ""}`, "diagProfile")}
      ${row("저장 파일", html`<code>${under(profile, "data.json")}</code>`, "diagDataFile")}
      ${row("백업", html`<code>${under(profile, "backups")}</code>`)}
      ${row("안전 사본", html`<code>${under(profile, "safety_backups")}</code> <small>저장할 때마다 바뀌기 전 파일</small>`)}
      ${row("버전", `${d.version}${d.buildRole ? ` (${d.buildRole})` : ""}`, "diagVersion")}
      ${row("공식 정보 조회", d.playncHealth === "ok" ? "사용 가능" : `사용할 수 없음: ${d.playncHealth}`, "diagHealth")}
    </tbody></table>` : diagnosticsError ? "" : html`<p class="hint">불러오는 중…</p>`}
    ${r ? html`<p class="hint" id="rescueStatus">데이터 복구: ${r.recovered === true
      ? `${r.sourcePath}에서 캐릭터 ${r.recoveredCharacters}명, 버스 기록 ${r.recoveredBusRecords}개를 되살렸습니다.`
      : "되살린 데이터 없음"} (후보: 현재 ${r.activeCandidates}개, 백업 ${r.backupCandidates}개 · ${stamp(r.checkedAt)} 확인)</p>` : ""}
  </section>`;
}

// How much room the safety copies and the backups take, and removing the safety copies older than
// a chosen age (the newest ones always stay).
export function SpacePanel({ app, backups: b }) {
  const safety = b.safety;
  const backupBytes = b.items.reduce((sum, item) => sum + (Number(item.size) || 0), 0);
  return html`<section class="panel space-panel" id="spacePanel" aria-labelledby="setSpaceTitle">
    <h3 id="setSpaceTitle">저장 공간</h3>
    <p class="hint">저장할 때마다 바뀌기 전 파일이 안전 사본으로 남고, ZERIN은 이를 스스로 지우지 않습니다. 오래된 안전 사본은 여기서 지울 수 있습니다.</p>
    <${Failure} id="safetyError" failure=${b.safetyError} />
    <table class="facts"><tbody>
      <tr><th scope="row">안전 사본</th><td id="safetySpace">${safety ? `${safety.count}개 · ${size(safety.totalBytes)}` : b.safetyError ? "알 수 없음" : "불러오는 중…"}</td></tr>
      <tr><th scope="row">백업</th><td id="backupSpace">${b.listError ? "알 수 없음" : b.loaded ? `${b.items.length}개 · ${size(backupBytes)}` : "불러오는 중…"}</td></tr>
    </tbody></table>
    <div class="actions">
      <label class="field-inline">지울 안전 사본
        <select id="pruneAge" value=${String(b.pruneDays)} onChange=${(e) => app.backups.choosePruneAge(Number(e.currentTarget.value))}>
          ${PRUNE_AGES.map((d) => html`<option value=${String(d)}>${d}일보다 오래된 것</option>`)}
        </select></label>
      <button type="button" id="pruneSafety" class="danger" disabled=${!safety || !!b.busy} onClick=${() => app.backups.askPrune()}>지우기</button>
    </div>
    <p class="hint">가장 최근 안전 사본 ${safety?.kept ?? 20}개는 나이와 상관없이 늘 남깁니다.</p>
  </section>`;
}
