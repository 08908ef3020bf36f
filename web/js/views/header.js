// The top bar: the program's name, the time left until the weekly reset, the save state, and the
// guide, reload and exit buttons; below it the view tabs.
import { html, useState, useEffect } from "./html.js";
import { connect } from "./connect.js";
import { nextResetMoment, formatDuration, normalizeRule } from "../rules/week.js";
import { num } from "../json.js";
import { VIEWS } from "../controllers/navigation.js";
import { describeFailure } from "../rules/failures.js";
import { Failure } from "./failure.js";

function ResetCountdown({ rule, now }) {
  const [, tick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => tick((n) => n + 1), 30000);
    return () => clearInterval(timer);
  }, []);
  const at = nextResetMoment(now(), rule);
  return html`<span class="countdown" id="resetCountdown" title=${new Date(at).toLocaleString("ko-KR")}>
    주간 초기화까지 <b>${formatDuration(at - now())}</b></span>`;
}

const SAVE_TEXT = { saved: "저장됨", pending: "저장 대기", saving: "저장 중…", failed: "저장 실패" };

function SaveState({ app, status }) {
  return html`<span class=${`save-state ${status}`} id="saveState" data-state=${status} role="status" aria-live="polite">
    ${SAVE_TEXT[status]}
    ${status === "failed" ? html` <button type="button" id="saveRetry" onClick=${() => app.lifecycle.retrySave()}>다시 시도</button>` : ""}
  </span>`;
}

function Top({ app, weeklyReset: r, view, status, saveError }) {
  const failure = status === "failed" && saveError ? describeFailure(saveError, "저장하지 못했습니다.") : null;
  const rule = normalizeRule({ weekday: num(r.weekday), hour: num(r.hour), minute: num(r.minute), utcOffsetMinutes: num(r.utcOffsetMinutes) });
  return html`<header class="top">
    <h1 class="brand"><strong>ZERIN</strong><span>아이온2 캐릭터 주간 통합 관리</span></h1>
    <div class="status-line">
      <${ResetCountdown} rule=${rule} now=${app.now} />
      <${SaveState} app=${app} status=${status} error=${saveError} />
    </div>
    <div class="top-actions">
      <button type="button" id="guideBtn" onClick=${() => app.nav.openGuide()}>사용 설명서</button>
      <button type="button" id="reloadBtn" onClick=${() => app.lifecycle.reload()} title="저장 파일에서 다시 불러오기">다시 불러오기</button>
      <button type="button" id="exitBtn" class="danger" onClick=${() => app.lifecycle.exit()}>종료</button>
    </div>
  </header>
  <nav class="tabs" aria-label="화면">
    ${VIEWS.map((v) => html`<button type="button" class="tab" aria-current=${view === v.id ? "page" : null} data-view=${v.id}
      onClick=${() => app.nav.setView(v.id)}>${v.label}</button>`)}
  </nav>
  ${failure ? html`<${Failure} id="saveError" className="banner" failure=${failure} />` : ""}`;
}

export const Header = connect((s) => ({
  weeklyReset: s.doc.settings.weeklyReset,
  view: s.ui.view,
  status: s.documents.status,
  saveError: s.documents.error,
}), Top);
