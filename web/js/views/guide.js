// The guide dialog: one tab per topic, texts from guide_text.js. Its texts stay in the page while
// it is closed.
import { html, useRef } from "./html.js";
import { connect } from "./connect.js";
import { useModal } from "./modal.js";
import { GUIDE_TABS } from "../guide_text.js";

function Guide({ app, open, current }) {
  const ref = useRef(null);
  useModal(ref, open, (dialog) => dialog.querySelector(`[data-r5-guide-tab="${current}"]`)?.focus());
  const onKeyDown = (e) => {
    if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
    const i = GUIDE_TABS.findIndex((t) => t.id === current);
    const next = GUIDE_TABS[(i + (e.key === "ArrowRight" ? 1 : GUIDE_TABS.length - 1)) % GUIDE_TABS.length];
    app.nav.guideTab(next.id);
    e.currentTarget.parentElement.querySelector(`[data-r5-guide-tab="${next.id}"]`)?.focus();
  };
  return html`<dialog id="r5GuideModal" ref=${ref} class="guide" aria-labelledby="guideTitle" onClose=${() => app.nav.guideClosed()}>
    <header class="guide-head"><h2 id="guideTitle">사용 설명서</h2>
      <button type="button" class="icon" aria-label="설명서 닫기" onClick=${() => app.nav.closeGuide()}>✕</button></header>
    <div class="guide-tabs" role="tablist" aria-label="설명서 주제">
      ${GUIDE_TABS.map((t) => html`<button type="button" role="tab" id=${`guide-tab-${t.id}`} data-r5-guide-tab=${t.id}
        aria-selected=${t.id === current} aria-controls=${`guide-panel-${t.id}`} tabindex=${t.id === current ? 0 : -1}
        onClick=${() => app.nav.guideTab(t.id)} onKeyDown=${onKeyDown}>${t.label}</button>`)}
    </div>
    ${GUIDE_TABS.map((t) => html`<section class="guide-panel" role="tabpanel" id=${`guide-panel-${t.id}`}
      aria-labelledby=${`guide-tab-${t.id}`} hidden=${t.id !== current}>
      ${t.paragraphs.map((p) => html`<p>${p}</p>`)}</section>`)}
  </dialog>`;
}

export const GuideDialog = connect((s) => ({ open: s.ui.guideOpen, current: s.ui.guideTab }), Guide);
