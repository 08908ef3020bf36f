// The state document's JSON: read and written without losing a number's text. JSON.parse would
// round a 20-digit integer and turn 2.50 into 2.5; the document belongs to the user, so numbers
// are kept as LosslessNumber values that write back exactly as they came.
import { parse, stringify, isLosslessNumber } from "../vendor/lossless-json/index.js";

export function parseJson(text) {
  return parse(text);
}

export function stringifyJson(value) {
  return stringify(value);
}

// A number member as a JS number: lossless numbers, plain numbers and numeric texts (earlier
// documents held some counters as text). Anything else gives `fallback`.
export function num(value, fallback = 0) {
  let n = NaN;
  if (typeof value === "number") n = value;
  else if (isLosslessNumber(value)) n = Number(value.value);
  else if (typeof value === "string" && value.trim() !== "") n = Number(value.replace(/,/g, ""));
  return Number.isFinite(n) ? n : fallback;
}

// Whether a member holds a number in any of the forms `num` reads.
export function hasNum(value) {
  return Number.isFinite(num(value, NaN));
}

// A whole number not below zero, for counters and amounts typed by the user.
export function count(value, fallback = 0) {
  const n = Math.floor(num(value, fallback));
  return n > 0 ? n : 0;
}

export function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value) && !isLosslessNumber(value);
}
