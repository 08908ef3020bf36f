// The one rule every number field and every name field follows: what is taken, what it becomes,
// and what is refused with a sentence instead of being stored as something else.
import { test } from "node:test";
import assert from "node:assert/strict";
import { NUMBER_FIELDS, NAME_MAX, readNumber, readName } from "../../../web/js/rules/input.js";

const F = NUMBER_FIELDS;
const REFUSED = Symbol("refused");

test("number fields take digits in their range and refuse everything else", () => {
  const cases = [
    // field, text, value (undefined: the member is cleared; REFUSED: a message, nothing stored)
    [F.level, "45", 45], [F.level, " 45 ", 45], [F.level, "", undefined],
    [F.level, "1.5", REFUSED], [F.level, "0x10", REFUSED], [F.level, "1e3", REFUSED], [F.level, "abc", REFUSED],
    [F.level, "-1", REFUSED], [F.level, "0", REFUSED], [F.level, "1000", REFUSED],
    [F.level, "99999999999999999999999", REFUSED], [F.level, "Infinity", REFUSED], [F.level, "4 5", 45],
    [F.itemLevel, "3,210", 3210], [F.itemLevel, "32,10", REFUSED], [F.itemLevel, "1e309", REFUSED],
    [F.combatPower, "123.4K", 123.4], [F.combatPower, "123.4k", 123.4], [F.combatPower, " 98 K", 98],
    [F.combatPower, "1,234.5K", 1234.5], [F.combatPower, "123,400", 123.4], [F.combatPower, "123400", 123.4],
    [F.combatPower, "1234567", 1234.567], [F.combatPower, "123.4", 123.4], [F.combatPower, "", undefined],
    [F.combatPower, "12", REFUSED], [F.combatPower, "12K", 12], [F.combatPower, "1e3", REFUSED],
    [F.combatPower, "abc", REFUSED], [F.combatPower, "-5", REFUSED], [F.combatPower, "12K3", REFUSED],
    [F.combatPower, "K", REFUSED], [F.combatPower, "1.2345K", REFUSED], [F.combatPower, "99999999999999999999999", REFUSED],
    [F.base, "", 0], [F.base, "1,200", 1200], [F.defaultCost, "", 80], [F.defaultCost, "0", REFUSED],
    [F.limit, "7", 7], [F.limit, "0", 0], [F.limit, "", REFUSED], [F.limit, "3.5", REFUSED], [F.limit, "100", REFUSED],
    [F.limit, "abc", REFUSED], [F.limit, "1e309", REFUSED], [F.limit, "٣", REFUSED], [F.limit, "７", REFUSED],
    [F.hour, "23", 23], [F.hour, "24", REFUSED], [F.minute, "59", 59],
  ];
  for (const [spec, text, want] of cases) {
    const got = readNumber(text, spec);
    const what = `${spec.label} ${JSON.stringify(text)}`;
    if (want === REFUSED) {
      assert.equal(got.ok, false, what);
      assert.match(got.message, new RegExp(`^${spec.label}: .*[다요)]\\.$`), what);
    } else {
      assert.deepEqual(got, { ok: true, value: want }, what);
    }
  }
});

test("a refusal says what the field takes", () => {
  assert.equal(readNumber("100", F.limit).message, "주간 한도: 0부터 99까지의 정수 숫자만 적을 수 있습니다.");
  assert.equal(readNumber("", F.limit, "초월").message, "초월: 비워 둘 수 없습니다. 0부터 99까지의 정수 숫자를 적으세요.");
  assert.equal(readNumber("12", F.combatPower).message, "전투력: 12은(는) 너무 작습니다. 천 단위라면 12K로 적으세요.");
});

test("names are trimmed, and hidden or direction characters and long names are refused", () => {
  const long = "가".repeat(NAME_MAX);
  const cases = [
    ["Healer", "Healer"], ["  달빛검객 ", "달빛검객"], [long, long], ["Dark Knight", "Dark Knight"],
    ["", REFUSED], ["   ", REFUSED], [`${long}가`, REFUSED], ["x".repeat(10000), REFUSED],
    ["Heal\u200Ber", REFUSED], ["Healer\u200B", REFUSED], ["\u202Erelaeh", REFUSED], ["a\u2066b\u2069", REFUSED],
    ["a\u200Db", REFUSED], ["\uFEFFname", "name"], ["tab\there", REFUSED], ["line\nbreak", REFUSED],
    ["soft\u00ADhyphen", REFUSED], ["\u3164", REFUSED], ["a\u2028b", REFUSED],
  ];
  for (const [text, want] of cases) {
    const got = readName(text);
    if (want === REFUSED) assert.equal(got.ok, false, JSON.stringify(text));
    else assert.deepEqual(got, { ok: true, value: want }, JSON.stringify(text));
  }
  assert.equal(readName("x".repeat(41)).message, "캐릭터 이름은 40자까지 적을 수 있습니다 (지금 41자).");
  assert.equal(readName("").message, "캐릭터 이름을 입력하세요.");
});
