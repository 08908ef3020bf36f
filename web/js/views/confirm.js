// The confirmation asked before the document is replaced: what is there now, what replaces it.
import { html } from "./html.js";
import { connect } from "./connect.js";
import { Modal } from "./modal.js";

export const ConfirmDialog = connect((s) => ({ confirm: s.ui.confirm }), ({ app, confirm: c }) => {
  return html`<${Modal} id="confirmDialog" open=${!!c} labelledBy="confirmTitle" onClose=${() => app.notices.answer(false)}>
    ${c ? html`<h2 id="confirmTitle">${c.title}</h2>
      ${c.lines.map((line) => html`<p>${line}</p>`)}
      <div class="actions">
        <button type="button" id="confirmOk" class="primary" onClick=${() => app.notices.answer(true)}>${c.confirmLabel}</button>
        <button type="button" id="confirmCancel" onClick=${() => app.notices.answer(false)}>취소</button>
      </div>` : ""}
  <//>`;
});
