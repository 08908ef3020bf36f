// The progress of a refresh of official values: who is being looked up, how many are done, the
// time so far, a cancel button; afterwards what was updated and each failure with its reason.
import { html } from "./html.js";
import { pure } from "./connect.js";
import { Elapsed, formatElapsed } from "./elapsed.js";

function statusText(r) {
  if (r.running) {
    const names = r.current.length > 3 ? `${r.current.slice(0, 3).join(", ")} 외 ${r.current.length - 3}명` : r.current.join(", ");
    return html`조회 중: <b id="refreshProgressCurrent">${names}</b> · <span id="refreshProgressCount">${r.done}/${r.total}</span> 완료`;
  }
  const failed = r.failures.length;
  const head = r.cancelled ? "취소했습니다" : "끝났습니다";
  return html`${head}: <span id="refreshProgressCount">${r.done}/${r.total}</span> · 갱신 ${r.updated}명${failed ? ` · 실패 ${failed}명` : ""}`;
}

// Shown while an official lookup runs and until it is closed; hidden (its texts kept) otherwise.
export const RefreshProgress = pure(({ app, refresh: r }) => {
  const active = r.running || r.finishedAt > 0;
  return html`<section id="refreshProgress" class=${`panel progress-panel${r.running ? " running" : ""}`} hidden=${!active}
    aria-live="polite" data-state=${r.running ? "running" : r.cancelled ? "cancelled" : active ? "done" : "idle"}>
    <div class="progress-line">
      <strong>공식 정보 갱신</strong>
      <span id="refreshProgressStatus">${active ? statusText(r) : ""}</span>
      <span id="refreshProgressElapsed">${r.running ? html`경과 <${Elapsed} since=${r.startedAt} now=${app.now} /> · ` : ""}${
        !r.running && active ? `걸린 시간 ${formatElapsed(r.finishedAt - r.startedAt)} · ` : ""}한 명에 최대 5분 정도 소요</span>
      ${r.running ? html`<button type="button" id="refreshCancel" class="danger" onClick=${() => app.lookup.cancelRefresh()}>취소</button>`
        : active ? html`<button type="button" id="refreshClose" onClick=${() => app.lookup.closeRefresh()}>닫기</button>` : ""}
    </div>
    ${active ? html`<progress max=${r.total} value=${r.done} aria-label="갱신 진행"></progress>` : ""}
    ${r.cancelled ? html`<p class="hint">${app.lookup.cancelledText}</p>` : ""}
    ${active && r.failures.length ? html`<ul class="failures" id="refreshFailures">
      ${r.failures.map((f) => html`<li data-character-id=${f.id}><b>${f.name}</b> (${f.server}): ${typeof f.error === "string"
        ? html`<span class="reason">${f.error}</span>`
        : html`<span class="reason">${f.error.text}</span><details class="failure-detail"><summary>자세히</summary><code>${f.error.detail}</code></details>`}</li>`)}
    </ul>` : ""}
  </section>`;
});
