// A failure as the player reads it: the sentence of rules/failures.js, and the host's own text
// behind a "자세히" toggle.
import { html } from "./html.js";

export function Failure({ failure, id, className = "" }) {
  if (!failure) return "";
  return html`<div class=${`error failure ${className}`} id=${id} role="alert">
    <span class="failure-text">${failure.text}</span>
    ${failure.detail ? html`<details class="failure-detail"><summary>자세히</summary><code>${failure.detail}</code></details>` : ""}
  </div>`;
}

// The message next to a field whose text was refused; `id` is what the field's
// aria-describedby names.
export function FieldError({ id, message }) {
  return message ? html`<small class="field-error" id=${id} role="alert">${message}</small>` : "";
}
