// The whole page: top bar, the views (all in the page, one shown), the guide, the official lookup
// dialog, the confirmation, the notices.
import { html } from "./html.js";
import { Header } from "./header.js";
import { CharactersView } from "./characters.js";
import { CorridorView } from "./corridor.js";
import { BusView } from "./bus.js";
import { SettingsView } from "./settings.js";
import { GrowthView } from "./growth.js";
import { GuideDialog } from "./guide.js";
import { LinkDialog } from "./link.js";
import { ConfirmDialog } from "./confirm.js";

function Notices({ app, ui }) {
  return html`<div class="notices" aria-live="polite">
    ${ui.notices.map((n) => html`<div class="notice" key=${n.id} role=${n.error ? "alert" : "status"}>
      <span>${n.text}</span>
      ${n.action ? html`<button type="button" onClick=${() => app.noticeAction(n)}>${n.action}</button>` : ""}
      <button type="button" class="icon" aria-label="닫기" onClick=${() => app.dismiss(n.id)}>✕</button></div>`)}
  </div>`;
}

export function App({ app, store, ui, reference }) {
  const doc = store.doc;
  if (ui.exited) {
    return html`<div class="ended" role="alert"><h1>ZERIN</h1><p>프로그램이 종료되었습니다. 이 창을 닫아도 됩니다.</p></div>`;
  }
  return html`<${Header} app=${app} doc=${doc} ui=${ui} store=${store} />
    ${ui.referenceError ? html`<p class="banner error" role="alert">서버·직업 목록을 불러오지 못했습니다: ${ui.referenceError}</p>` : ""}
    <main>
      <${CharactersView} app=${app} doc=${doc} ui=${ui} reference=${reference} />
      <${CorridorView} app=${app} doc=${doc} ui=${ui} />
      <${BusView} app=${app} doc=${doc} ui=${ui} />
      <${GrowthView} app=${app} doc=${doc} ui=${ui} />
      <${SettingsView} app=${app} doc=${doc} ui=${ui} />
    </main>
    <${GuideDialog} app=${app} ui=${ui} />
    <${LinkDialog} app=${app} ui=${ui} reference=${reference} />
    <${ConfirmDialog} app=${app} ui=${ui} />
    <${Notices} app=${app} ui=${ui} />`;
}
