// Number display and input parsing shared by the views.
import { num, hasNum } from "../json.js";

const grouping = new Intl.NumberFormat("ko-KR");

// A number member as grouped digits ("1,234,567"); "" when the member holds no number.
export function showNumber(value) {
  return hasNum(value) ? grouping.format(num(value)) : "";
}

// An input's text as a number member: "" clears the member (undefined), anything unreadable
// leaves it as it was (null).
export function parseNumberInput(text) {
  const clean = String(text).replace(/[,\s]/g, "");
  if (clean === "") return undefined;
  const n = Number(clean);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

export function plainNumber(value) {
  return hasNum(value) ? String(num(value)) : "";
}
