// The confirmation asked before the document is replaced: what is there now, what replaces it.
import { html } from "./html.js";
import { Modal } from "./modal.js";

export function ConfirmDialog({ app, ui }) {
  const c = ui.confirm;
  return html`<${Modal} id="confirmDialog" open=${!!c} labelledBy="confirmTitle" onClose=${() => app.answer(false)}>
    ${c ? html`<h2 id="confirmTitle">${c.title}</h2>
      ${c.lines.map((line) => html`<p>${line}</p>`)}
      <div class="actions">
        <button type="button" id="confirmOk" class="primary" onClick=${() => app.answer(true)}>${c.confirmLabel}</button>
        <button type="button" id="confirmCancel" onClick=${() => app.answer(false)}>취소</button>
      </div>` : ""}
  <//>`;
}
