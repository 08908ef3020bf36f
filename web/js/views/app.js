// The whole page: top bar, the views (all in the page, one shown), the guide, the official lookup
// dialog, the confirmation, the notices, and the theme. Each of them reads the page state for itself.
import { html } from "./html.js";
import { connect } from "./connect.js";
import { Header } from "./header.js";
import { CharactersView } from "./characters.js";
import { CorridorView } from "./corridor.js";
import { BusView } from "./bus.js";
import { SettingsView } from "./settings.js";
import { GrowthView } from "./growth.js";
import { GuideDialog } from "./guide.js";
import { LinkDialog } from "./link.js";
import { ConfirmDialog } from "./confirm.js";
import { Failure } from "./failure.js";
import { ThemeRoot } from "./theme.js";
import { WeeksView } from "./weeks.js";

const Notices = connect((s) => ({ notices: s.ui.notices }), ({ app, notices }) =>
  html`<div class="notices" aria-live="polite">
    ${notices.map((n) => html`<div class="notice" key=${n.id} role=${n.error ? "alert" : "status"}>
      ${typeof n.text === "string" ? html`<span>${n.text}</span>` : html`<span>${n.text.text}
        ${n.text.detail ? html`<details class="failure-detail"><summary>자세히</summary><code>${n.text.detail}</code></details>` : ""}</span>`}
      ${n.action ? html`<button type="button" onClick=${() => app.notices.act(n)}>${n.action}</button>` : ""}
      <button type="button" class="icon" aria-label="닫기" onClick=${() => app.notices.dismiss(n.id)}>✕</button></div>`)}
  </div>`);

export function App({ app, state }) {
  const { exited, referenceError } = state.ui;
  if (exited) {
    return html`<div class="ended" role="alert"><h1>ZERIN</h1><p>프로그램이 종료되었습니다. 이 창을 닫아도 됩니다.</p></div>`;
  }
  const part = (View) => html`<${View} app=${app} state=${state} />`;
  return html`${part(ThemeRoot)}${part(Header)}
    ${referenceError ? html`<${Failure} className="banner" failure=${referenceError} />` : ""}
    <main>
      ${part(CharactersView)}
      ${part(CorridorView)}
      ${part(BusView)}
      ${part(GrowthView)}
      ${part(WeeksView)}
      ${part(SettingsView)}
    </main>
    ${part(GuideDialog)}
    ${part(LinkDialog)}
    ${part(ConfirmDialog)}
    ${part(Notices)}`;
}
