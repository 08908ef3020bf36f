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

// A typed combat power in thousands: "123.4K" as the official page writes it, or the whole number
// as the game shows it ("123,400" or "123400"); a whole combat power has no fraction, so a number
// with a decimal point is read in thousands too ("123.4"). "" clears (undefined); unreadable text
// is null.
export function parsePowerInput(text) {
  const clean = String(text).replace(/[\s]/g, "");
  if (clean === "") return undefined;
  const inK = /[kK]$/.test(clean);
  const digits = (inK ? clean.slice(0, -1) : clean).replace(/,/g, "");
  if (!/^\d+(\.\d+)?$/.test(digits)) return null;
  const n = Number(digits);
  if (!Number.isFinite(n)) return null;
  // Dividing by 1000 would leave float noise (123456 / 1000 is fine, 1234567 / 1000 is not always).
  return inK || digits.includes(".") ? n : Number((n / 1000).toFixed(3));
}
