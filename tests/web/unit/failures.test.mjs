// Each failure a player can meet reads as a Korean sentence that says what happened and what to
// do; the host's text stays behind it as the detail.
import { test } from "node:test";
import assert from "node:assert/strict";
import { describeFailure, describeLookupFailure } from "../../../web/js/rules/failures.js";
import { ApiError } from "../../../web/js/api.js";

test("the host's texts are told apart by their stable parts", () => {
  const root = "/home/p/.config/Vantorel/profiles/local-default";
  const cases = [
    [new ApiError("/api/state 서버에 연결할 수 없습니다 (Failed to fetch)", 0), /연결할 수 없어 저장하지 못했습니다\. .*ZERIN을 다시 실행하세요\.$/],
    [new ApiError(`create safety backup: open ${root}/safety_backups/.zerin-safety-1.tmp: Read-only file system`, 500), /^데이터 폴더가 읽기 전용이라 저장하지 못했습니다\./],
    [new ApiError(`write temporary state: write ${root}/.zerin-state-2.tmp: No space left on device`, 500), /^디스크 공간이 부족해 저장하지 못했습니다\..*안전 사본/],
    [new ApiError(`create profile directory: mkdir ${root}: Permission denied`, 500), /^데이터 폴더에 쓸 권한이 없어/],
    [new ApiError("캐릭터는 최대 64명까지 저장할 수 있습니다", 400), /^캐릭터는 최대 64명까지 저장할 수 있습니다\. /],
    [new ApiError("characters must be an array", 400), /^ZERIN 데이터 파일이 아니라서/],
    [new ApiError("decode state: unexpected EOF", 400), /^ZERIN 데이터 파일이 아니라서/],
    [new ApiError("invalid backup name", 400), /^이 백업 파일 이름은 쓸 수 없어/],
    [new ApiError("context canceled", 499), /^요청이 취소되어/],
    [new ApiError("replace state: rename: Device or resource busy", 500), /^저장하지 못했습니다\. 잠시 뒤 다시 시도하고, 계속되면 ZERIN을 다시 실행하세요\.$/],
  ];
  for (const [error, want] of cases) {
    const got = describeFailure(error, "저장하지 못했습니다.");
    assert.match(got.text, want, error.message);
    assert.equal(got.detail, error.message);
    assert.doesNotMatch(got.text.replace(".json", ""), /[a-z]{4,}/, `no English in the sentence: ${got.text}`);
  }
});

test("a failed lookup says what to check, and a lookup that never reached the host says to restart", () => {
  const failed = describeLookupFailure(new ApiError("PLAYNC 시엘/하늘 3회 검증 실패: KESTRAL state=timeout", 503));
  assert.match(failed.text, /^공식 정보실에서 이 캐릭터를 확인하지 못했습니다\. 이름·서버·직업이/);
  assert.equal(failed.detail, "PLAYNC 시엘/하늘 3회 검증 실패: KESTRAL state=timeout");
  assert.match(describeLookupFailure(new ApiError("Failed to fetch", 0)).text, /ZERIN을 다시 실행하세요\.$/);
});
