// The state document's JSON: read and written without losing a number's text. JSON.parse alone
// would round a 20-digit integer and turn 2.50 into 2.5; the document belongs to the user, so a
// number whose text a JS number would not give back is kept as a LosslessNumber, which writes
// back exactly as it came. Other numbers are plain JS numbers.
//
// Where the engine lets JSON.parse's reviver see a number's source text and JSON.stringify write
// raw text (JSON.rawJSON), the engine's own parser does this, several times faster on a large
// document; elsewhere lossless-json's parser and writer do it.
import { parse, stringify, isLosslessNumber, LosslessNumber } from "../vendor/lossless-json/index.js";

function nativeSourceText() {
  if (typeof JSON.rawJSON !== "function") return false;
  let seen = false;
  JSON.parse("[1.50]", (key, value, context) => {
    if (key === "0") seen = context?.source === "1.50";
    return value;
  });
  return seen;
}

const NATIVE = nativeSourceText();

function keepNumberText(key, value, context) {
  return typeof value === "number" && String(value) !== context.source ? new LosslessNumber(context.source) : value;
}

function writeNumberText(key, value) {
  return isLosslessNumber(value) ? JSON.rawJSON(value.value) : value;
}

function numberOrText(text) {
  const n = Number(text);
  return String(n) === text ? n : new LosslessNumber(text);
}

export function parseJson(text) {
  return NATIVE ? JSON.parse(text, keepNumberText) : parse(text, null, numberOrText);
}

export function stringifyJson(value) {
  return NATIVE ? JSON.stringify(value, writeNumberText) : stringify(value);
}

// Where the string that opens at `at` (a quote) in `text` ends: the index of its closing quote,
// or -1.
function stringEnd(text, at) {
  let end = at;
  for (;;) {
    end = text.indexOf('"', end + 1);
    if (end < 0) return -1;
    let slashes = 0;
    while (text.charCodeAt(end - 1 - slashes) === 92) slashes++;
    if (slashes % 2 === 0) return end;
  }
}

const skipSpace = (text, i) => {
  while (i < text.length && " \t\n\r".includes(text[i])) i++;
  return i;
};

// Splits the text of a JSON object at its top-level member `key` when that member is an object or
// an array: `[text, member]`, with the member's value in `text` replaced by `null` (so the other
// members keep their order) and `member` the value's own text, to be read later. Null when the text
// has no such member once (a malformed text, too, is left to the parser to refuse). One pass over
// the characters, far quicker than parsing what it sets aside.
export function setAsideMember(text, key) {
  const name = JSON.stringify(key);
  let depth = 0;
  let start = -1;
  let end = -1;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 34) {
      const close = stringEnd(text, i);
      if (close < 0) return null;
      if (depth === 1 && close - i + 1 === name.length && text.startsWith(name, i)) {
        const colon = skipSpace(text, close + 1);
        if (text[colon] === ":") {
          if (start >= 0) return null;
          start = skipSpace(text, colon + 1);
          if (text[start] !== "{" && text[start] !== "[") return null;
        }
      }
      i = close;
    } else if (c === 123 || c === 91) {
      depth++;
    } else if (c === 125 || c === 93) {
      depth--;
      if (depth === 1 && start >= 0 && end < 0) end = i + 1;
      if (depth < 0) return null;
    }
  }
  if (start < 0 || end < 0 || depth !== 0) return null;
  return [`${text.slice(0, start)}null${text.slice(end)}`, text.slice(start, end)];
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
