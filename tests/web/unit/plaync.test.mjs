// A verified detail written into a character: values the official page did not show are kept,
// a refresh of the same official page keeps the link's time and members; and the roster in
// batches of at most nine.
import { test } from "node:test";
import assert from "node:assert/strict";
import { applyDetail, chunks, queryFor } from "../../../web/js/rules/plaync.js";

const detail = {
  name: "하늘", server: "시엘", serverId: "1001", race: "1", raceName: "천족", job: "검성", level: 0, itemLevel: 1320,
  combatPower: 123.4, combatPowerRaw: 123400, profileUrl: "https://aion2.plaync.com/ko-kr/characters/1001/abc",
  officialId: "abc", source: "엔진", provider: "PLAYNC 공식 정보실", verified: true,
};

test("a detail sets the link and the values the page showed", () => {
  const ch = { id: "a", name: "하늘", server: "시엘", job: "", level: 41, weekly: { expeditionUsed: 2 }, memo: "x" };
  const next = applyDetail(ch, detail, "2026-12-15T10:00:00.000Z");
  assert.deepEqual(next, {
    ...ch, job: "검성", level: 41, itemLevel: 1320, combatPower: 123.4, lastPlayncRefreshAt: "2026-12-15T10:00:00.000Z",
    playncLink: {
      profileUrl: detail.profileUrl, officialId: "abc", serverId: "1001", server: "시엘", race: "1", officialName: "하늘",
      source: "엔진", verified: true, linkedAt: "2026-12-15T10:00:00.000Z",
    },
  });

  const again = applyDetail({ ...next, playncLink: { ...next.playncLink, note: "kept" } }, { ...detail, source: "" }, "2026-12-16T10:00:00.000Z");
  assert.equal(again.playncLink.linkedAt, "2026-12-15T10:00:00.000Z");
  assert.equal(again.playncLink.note, "kept");
  assert.equal(again.playncLink.source, "PLAYNC 공식 정보실");
  const moved = applyDetail(again, { ...detail, profileUrl: "https://aion2.plaync.com/ko-kr/characters/1001/def" }, "2026-12-17T10:00:00.000Z");
  assert.deepEqual([moved.playncLink.linkedAt, moved.playncLink.note], ["2026-12-17T10:00:00.000Z", undefined]);
});

test("queries and batches", () => {
  assert.deepEqual(queryFor({ name: " 하늘 ", server: "시엘", job: "" }), { keyword: "하늘", server: "시엘" });
  assert.deepEqual(queryFor({ name: "하늘", server: "시엘", job: "검성" }), { keyword: "하늘", server: "시엘", expectedJob: "검성" });
  const sizes = (n) => chunks(Array.from({ length: n }, (_, i) => i)).map((c) => c.length);
  assert.deepEqual([sizes(0), sizes(9), sizes(10), sizes(20)], [[], [9], [9, 1], [9, 9, 2]]);
});
