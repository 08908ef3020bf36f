// Number display shared by the views; what fields accept is rules/input.js.
import { num, hasNum } from "../json.js";

const grouping = new Intl.NumberFormat("ko-KR");

// A number member as grouped digits ("1,234,567"); "" when the member holds no number.
export function showNumber(value) {
  return hasNum(value) ? grouping.format(num(value)) : "";
}

export function plainNumber(value) {
  return hasNum(value) ? String(num(value)) : "";
}

// Combat power is kept in thousands, the way the official pages show it: 123.4 is "123.4K",
// i.e. 123,400.
const thousands = new Intl.NumberFormat("ko-KR", { maximumFractionDigits: 1 });

export function showPower(value) {
  return hasNum(value) ? `${thousands.format(num(value))}K` : "";
}

// The editor's text of a combat power: its exact stored value with the K.
export function plainPower(value) {
  return hasNum(value) ? `${num(value)}K` : "";
}
