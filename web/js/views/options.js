// <option> lists of the reference data: servers grouped by race, and classes in their order. A
// value the reference does not hold (an older document, a server since renamed) stays choosable.
import { html } from "./html.js";

export function ServerOptions({ reference, current, placeholder = "서버 선택" }) {
  const groups = new Map();
  for (const s of reference.servers) {
    if (!groups.has(s.raceName)) groups.set(s.raceName, []);
    groups.get(s.raceName).push(s);
  }
  const known = reference.servers.some((s) => s.name === current);
  return html`<option value="">${placeholder}</option>
    ${current && !known ? html`<option value=${current}>${current}</option>` : ""}
    ${[...groups].map(([race, list]) => html`<optgroup label=${race || "서버"}>
      ${list.map((s) => html`<option value=${s.name}>${s.name}</option>`)}</optgroup>`)}`;
}

export function ClassOptions({ reference, current, placeholder = "직업 선택" }) {
  const known = reference.classes.some((c) => c.name === current);
  return html`<option value="">${placeholder}</option>
    ${current && !known ? html`<option value=${current}>${current}</option>` : ""}
    ${reference.classes.map((c) => html`<option value=${c.name}>${c.name}</option>`)}`;
}
