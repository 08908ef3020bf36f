// The fields of settings: a number taken by the one input rule, and a time of day. Each is taken
// when it is left or Enter is pressed; a refused text stays with its message beside it.
import { html } from "./html.js";
import { NUMBER_FIELDS, readNumber, readTime, showTime } from "../rules/input.js";
import { FieldError } from "./failure.js";

// A number setting: taken when it is left or Enter is pressed, by the rule of its `kind`
// (rules/input.js). A refused text stays with its message beside it; an empty field takes the
// documented default `empty`.
export function NumberSetting({ app, id, label, kind, value, empty, onCommit, hint, errors }) {
  const key = `settings:${id}`;
  const message = errors[key];
  const spec = { ...NUMBER_FIELDS[kind], empty };
  return html`<label class="field"><span>${label}</span>
    <input type="text" inputmode="numeric" id=${id} defaultValue=${String(value)}
      aria-invalid=${message ? "true" : null} aria-describedby=${message ? `err-${id}` : null}
      onKeyDown=${(e) => e.key === "Enter" && e.currentTarget.blur()}
      onChange=${(e) => {
        const read = readNumber(e.currentTarget.value, spec, label);
        app.fields.report(key, read.ok ? "" : read.message);
        if (!read.ok) return;
        e.currentTarget.value = String(read.value);
        onCommit(read.value);
      }} />${hint ? html`<small>${hint}</small>` : ""}<${FieldError} id=${`err-${id}`} message=${message} /></label>`;
}

// A time of day as 24-hour "HH:MM", taken when it is left or Enter is pressed (rules/input.js).
export function TimeSetting({ app, id, label, value, onCommit, errors }) {
  const key = `settings:${id}`;
  const message = errors[key];
  return html`<label class="field"><span>${label}</span>
    <input type="text" id=${id} inputmode="numeric" defaultValue=${showTime(value)} key=${showTime(value)} placeholder="05:00"
      aria-invalid=${message ? "true" : null} aria-describedby=${message ? `err-${id}` : null}
      onKeyDown=${(e) => e.key === "Enter" && e.currentTarget.blur()}
      onChange=${(e) => {
        const read = readTime(e.currentTarget.value, label.replace(/ \(.*\)$/, ""));
        app.fields.report(key, read.ok ? "" : read.message);
        if (!read.ok) return;
        e.currentTarget.value = showTime(read.value);
        onCommit(read.value);
      }} /><${FieldError} id=${`err-${id}`} message=${message} /></label>`;
}

