// What the page's fields accept: one rule for every number field and one for character names.
// Each reader takes the field's text and answers { ok: true, value } (value undefined: the field
// was left empty and `empty` of the field says what that means) or { ok: false, message } with a
// Korean sentence to show next to the field. Nothing here touches the page.

export const NAME_MAX = 40;

// The number fields, by what they hold. `decimals`: digits allowed after a point (0: whole
// numbers only). `power`: combat power, kept in thousands ("123.4K" as the official pages write
// it, or the whole number as the game shows it, "123,400"). `empty`: what an empty field means:
// "clear" (the member is removed), or a number (the documented default).
export const NUMBER_FIELDS = Object.freeze({
  level: { label: "레벨", min: 1, max: 999, decimals: 0, empty: "clear" },
  itemLevel: { label: "아이템 레벨", min: 0, max: 99999, decimals: 0, empty: "clear" },
  combatPower: { label: "전투력", min: 1, max: 9999999, decimals: 3, power: true, empty: "clear" },
  base: { label: "기본 에너지", min: 0, max: 99999999, decimals: 0, empty: 0 },
  charged: { label: "충전 에너지", min: 0, max: 99999999, decimals: 0, empty: 0 },
  largeStock: { label: "큰 보관량", min: 0, max: 99999, decimals: 0, empty: 0 },
  smallStock: { label: "작은 보관량", min: 0, max: 99999, decimals: 0, empty: 0 },
  defaultCost: { label: "1회 소모량", min: 1, max: 100000, decimals: 0, empty: 80 },
  limit: { label: "주간 한도", min: 0, max: 99, decimals: 0 },
  taskLimit: { label: "한도", min: 1, max: 99, decimals: 0 },
  odeAmount: { label: "보관량 1개의 에너지", min: 0, max: 100000, decimals: 0 },
  hour: { label: "시", min: 0, max: 23, decimals: 0 },
  minute: { label: "분", min: 0, max: 59, decimals: 0 },
});

const grouped = new Intl.NumberFormat("ko-KR", { maximumFractionDigits: 3 });

// Digits, optionally grouped by commas in threes ("123,400"), optionally a point and digits.
const NUMBER_TEXT = /^(\d{1,3}(,\d{3})+|\d+)(\.(\d+))?$/;

// Reads `text` as field `spec` (one of NUMBER_FIELDS, or one like it). `label` names the field in
// the message when given.
export function readNumber(text, spec, label = spec.label) {
  const clean = String(text ?? "").trim().replace(/\s+/g, "");
  if (clean === "") {
    if (spec.empty === "clear") return { ok: true, value: undefined };
    if (typeof spec.empty === "number") return { ok: true, value: spec.empty };
    return { ok: false, message: `${label}: 비워 둘 수 없습니다. ${range(spec)} 숫자를 적으세요.` };
  }
  const inK = spec.power && /[kK]$/.test(clean);
  const body = inK ? clean.slice(0, -1) : clean;
  const m = NUMBER_TEXT.exec(body);
  const example = spec.power ? " (예: 123.4K 또는 123,400)" : "";
  if (!m) return { ok: false, message: `${label}: "${clip(text)}"은(는) 숫자가 아닙니다. ${range(spec)} 숫자를 적으세요${example}.` };
  const fraction = m[4] ?? "";
  const wholeOnly = spec.power ? !inK && fraction === "" : spec.decimals === 0;
  if (fraction && !spec.power && spec.decimals === 0) {
    return { ok: false, message: `${label}: 소수점 없이 ${range(spec)}로 적으세요.` };
  }
  if (fraction.length > spec.decimals) {
    return { ok: false, message: `${label}: 소수점 아래는 ${spec.decimals}자리까지 적을 수 있습니다.` };
  }
  const n = Number(body.replace(/,/g, ""));
  // A whole combat power ("123,400") is kept in thousands; below 1,000 it is surely meant in
  // thousands already, and is asked for again rather than stored as a fraction.
  if (spec.power && wholeOnly) {
    if (n < 1000) return { ok: false, message: `${label}: ${clean}은(는) 너무 작습니다. 천 단위라면 ${clean}K로 적으세요.` };
    return within(Number((n / 1000).toFixed(3)), spec, label);
  }
  return within(n, spec, label);
}

// Reads a time of day as 24-hour "HH:MM" ("5:00", "05시 30분" too), whatever the system's clock
// format; `label` names the field in the message.
export function readTime(text, label = "시각") {
  const m = /^\s*(\d{1,2})\s*[:시.]\s*(\d{1,2})\s*분?\s*$/.exec(String(text ?? ""));
  const hour = m && readNumber(m[1], NUMBER_FIELDS.hour);
  const minute = m && readNumber(m[2], NUMBER_FIELDS.minute);
  if (!hour?.ok || !minute?.ok) return { ok: false, message: `${label}: 00:00부터 23:59까지 24시간제로 적으세요 (예: 05:00, 21:30).` };
  return { ok: true, value: { hour: hour.value, minute: minute.value } };
}

// "05:00" for a time of day.
export function showTime({ hour, minute }) {
  return `${String(hour).padStart(2, "0")}:${String(minute).padStart(2, "0")}`;
}

function within(n, spec, label) {
  if (!Number.isFinite(n) || n < spec.min || n > spec.max) {
    return { ok: false, message: `${label}: ${range(spec)} 숫자만 적을 수 있습니다.` };
  }
  return { ok: true, value: n };
}

function range(spec) {
  if (spec.power) return `${grouped.format(spec.min)}K부터 ${grouped.format(spec.max)}K까지의`;
  return `${grouped.format(spec.min)}부터 ${grouped.format(spec.max)}까지의${spec.decimals === 0 ? " 정수" : ""}`;
}

function clip(text, n = 20) {
  const s = String(text ?? "");
  return [...s].length > n ? `${[...s].slice(0, n).join("")}…` : s;
}

// Characters that do not show, or that change the direction of the text around them: controls,
// format characters (zero-width spaces and joiners, the direction marks, overrides and isolates,
// the byte-order mark, the soft hyphen), and the line and paragraph separators.
const HIDDEN = /[\p{Cc}\p{Cf}\u2028\u2029\u115F\u1160\u3164\uFFA0]/u;

// Reads a character name (`label` ends in "이름", which the sentences follow): trimmed; refused when it is empty, longer than NAME_MAX characters, or
// holds characters that do not show (two names that look the same must be the same name).
export function readName(text, label = "캐릭터 이름") {
  const value = String(text ?? "").trim();
  if (value === "") return { ok: false, message: `${label}을 입력하세요.` };
  if (HIDDEN.test(value)) {
    return { ok: false, message: `${label}에 보이지 않는 문자나 글자 방향을 바꾸는 문자가 들어 있습니다. 그 문자를 지우고 다시 적으세요.` };
  }
  const length = [...value].length;
  if (length > NAME_MAX) {
    return { ok: false, message: `${label}은 ${NAME_MAX}자까지 적을 수 있습니다 (지금 ${length}자).` };
  }
  return { ok: true, value };
}
