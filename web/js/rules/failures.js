// What the player reads when something fails: one Korean sentence that says what happened and
// what to do, and the technical text behind it (shown behind "자세히"). The host's own texts stay
// as it words them; they are recognised here by their stable parts: the context a step puts in
// front of its cause ("create safety backup: …"), the system's error texts ("Read-only file
// system"), the HTTP status, and a request that never reached the host.
import { CAP_MESSAGE } from "./roster.js";

export const RESTART = "ZERIN을 다시 실행하세요.";
export const MAX_UPLOAD_BYTES = 32 * 1024 * 1024;

// `error`: an ApiError (message, status; status 0 when the host could not be reached) or any
// Error. `failed`: what did not happen, as a sentence ("저장하지 못했습니다."). Returns
// { text, detail }.
export function describeFailure(error, failed = "작업을 마치지 못했습니다.") {
  const detail = String(error?.message ?? error ?? "");
  const status = error?.status;
  const say = (text) => ({ text, detail });
  if (status === 0) {
    return say(`ZERIN 프로그램에 연결할 수 없어 ${failed} 프로그램이 종료되었을 수 있습니다. ${RESTART}`);
  }
  if (status === 499) return say(`요청이 취소되어 ${failed} 다시 시도하세요.`);
  if (/Read-only file system|EROFS/i.test(detail)) {
    return say(`데이터 폴더가 읽기 전용이라 ${failed} 폴더를 쓸 수 있게 바꾸거나 ZERIN을 쓰기 가능한 위치에서 실행한 뒤 다시 시도하세요.`);
  }
  if (/No space left on device|ENOSPC|disk quota exceeded/i.test(detail)) {
    return say(`디스크 공간이 부족해 ${failed} 디스크 공간을 비운 뒤 다시 시도하세요. 설정의 "저장 공간"에서 오래된 안전 사본을 지울 수 있습니다.`);
  }
  if (/Permission denied|Access is denied|Operation not permitted/i.test(detail)) {
    return say(`데이터 폴더에 쓸 권한이 없어 ${failed} 폴더의 권한을 확인한 뒤 다시 시도하세요.`);
  }
  if (detail.includes(CAP_MESSAGE)) {
    return say(`${CAP_MESSAGE}. 캐릭터를 64명 이하로 줄인 뒤 다시 시도하세요.`);
  }
  if (status === 400 && /^(decode state|invalid JSON|characters must be an array)/.test(detail)) {
    return say(`ZERIN 데이터 파일이 아니라서 ${failed} ZERIN에서 내보낸 .json 파일을 고르세요.`);
  }
  if (status === 400 && /^invalid backup name/.test(detail)) {
    return say(`이 백업 파일 이름은 쓸 수 없어 ${failed} 목록을 새로 고친 뒤 다른 백업을 고르세요.`);
  }
  if (status === 400 && /not found|No such file/i.test(detail)) {
    return say(`파일이 없어 ${failed} 목록을 새로 고친 뒤 다시 시도하세요.`);
  }
  if (status === 400) return say(`보낸 데이터가 규칙에 맞지 않아 ${failed} 아래 자세히를 확인하세요.`);
  return say(`${failed} 잠시 뒤 다시 시도하고, 계속되면 ${RESTART}`);
}

// A lookup of the official pages that failed (the host's text of a search or of one entry of a
// batch, or a request that never reached it): what happened and what to do.
export function describeLookupFailure(error) {
  if (error?.status === 0) return describeFailure(error, "공식 정보실에서 찾지 못했습니다.");
  return {
    text: "공식 정보실에서 이 캐릭터를 확인하지 못했습니다. 이름·서버·직업이 게임과 같은지 확인하고 잠시 뒤 다시 시도하세요.",
    detail: String(error?.message ?? error ?? ""),
  };
}

// A file's size for the player: "512 B", "1.5 KB", "40.0 MB".
export function formatBytes(bytes) {
  const n = Number(bytes);
  if (!Number.isFinite(n)) return "";
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  if (n < 1073741824) return `${(n / 1048576).toFixed(1)} MB`;
  return `${(n / 1073741824).toFixed(2)} GB`;
}
