// What the backups panel and its confirmations say of backups and documents: a backup's type from
// its name, a roster in a few names, and the name of an exported file.
import { isObject, num, parseJson } from "../json.js";
import { readName } from "./input.js";
import { MAX_UPLOAD_BYTES, formatBytes } from "./failures.js";
import { CAP_MESSAGE, MAX_CHARACTERS, SCHEMA_VERSION, characterKey } from "./roster.js";

// The type label the name of a backup carries ("<time>_<label>.json"); the list itself labels every
// entry it reads back "자동", so the name is what tells a manual backup.
export function backupLabel(item) {
  const m = /^\d{8}-\d{6}\.\d+_(.+)\.json$/.exec(item?.name ?? "");
  return m ? m[1].replace(/_/g, " ") : item?.backupType ?? "";
}

// "달빛검객, 은하수, 새벽궁수 외 17명", or "캐릭터 없음".
export function rosterSummary(characters, shown = 3) {
  const names = (Array.isArray(characters) ? characters : []).filter(isObject).map((c) => String(c.name ?? ""));
  if (names.length === 0) return "캐릭터 없음";
  const head = names.slice(0, shown).join(", ");
  return names.length > shown ? `${head} 외 ${names.length - shown}명` : head;
}

const pad = (n) => String(n).padStart(2, "0");

export function exportFileName(profileId, at) {
  const d = new Date(at);
  const stamp = `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}-${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}`;
  return `zerin-${profileId || "profile"}-${stamp}.json`;
}

// Checks a file chosen for import as a whole before anything is asked or sent: its size (the
// host reads at most MAX_UPLOAD_BYTES), that it is a ZERIN document, the character cap, each
// character's name by the same rule as typed names, and the same-server rule. `file` is
// { name, size, text }; `current` the document held now. Returns { ok: false, text, detail } with
// the Korean reason, or { ok: true, lines } summarising what the import changes.
export function checkImport(file, current) {
  const refuse = (text, detail = "") => ({ ok: false, text, detail });
  if (file.size > MAX_UPLOAD_BYTES) {
    return refuse(`${file.name} 파일이 너무 큽니다 (${formatBytes(file.size)}). ZERIN은 ${formatBytes(MAX_UPLOAD_BYTES)}까지의 파일만 가져올 수 있습니다. ZERIN에서 내보낸 파일을 고르세요.`);
  }
  let doc;
  try {
    doc = parseJson(file.text);
  } catch (e) {
    return refuse(`${file.name} 파일은 ZERIN 데이터 파일이 아닙니다 (JSON 형식이 아닙니다). ZERIN에서 내보낸 .json 파일을 고르세요.`, e.message);
  }
  if (!isObject(doc) || !Array.isArray(doc.characters)) {
    return refuse(`${file.name} 파일은 ZERIN 데이터 파일이 아닙니다 (캐릭터 목록이 없습니다). ZERIN에서 내보낸 .json 파일을 고르세요.`, "characters must be an array");
  }
  if (num(doc.schemaVersion, 0) > SCHEMA_VERSION) {
    return refuse(`${file.name} 파일은 이 ZERIN보다 새 버전에서 만들어져 가져올 수 없습니다. ZERIN을 새 버전으로 바꾼 뒤 다시 시도하세요.`, `schemaVersion ${doc.schemaVersion}`);
  }
  const list = doc.characters;
  if (list.length > MAX_CHARACTERS) {
    return refuse(`${file.name} 파일에는 캐릭터가 ${list.length}명 있습니다. ${CAP_MESSAGE}. 캐릭터를 ${MAX_CHARACTERS}명 이하로 줄인 파일을 고르세요.`);
  }
  const ids = new Set();
  const keys = new Set();
  for (const [i, c] of list.entries()) {
    const which = `${i + 1}번째 캐릭터`;
    if (!isObject(c) || typeof c.id !== "string" || c.id === "" || ids.has(c.id)) {
      return refuse(`${file.name} 파일의 ${which}에 알맞은 id가 없습니다. ZERIN에서 내보낸 파일을 고르세요.`);
    }
    ids.add(c.id);
    const name = readName(c.name, `${which}의 이름`);
    if (!name.ok) return refuse(`${file.name} 파일을 가져올 수 없습니다: ${name.message}`);
    const key = characterKey(c.server, c.name);
    if (keys.has(key)) return refuse(`${file.name} 파일에 ${c.server} 서버의 ${c.name} 캐릭터가 두 번 있습니다. 하나를 지운 파일을 고르세요.`);
    keys.add(key);
  }
  const now = new Map((current?.characters ?? []).filter(isObject).map((c) => [characterKey(c.server, c.name), c]));
  const added = list.filter((c) => !now.has(characterKey(c.server, c.name)));
  const gone = [...now].filter(([k]) => !keys.has(k)).map(([, c]) => c);
  const kept = list.length - added.length;
  return {
    ok: true,
    lines: [
      `파일: ${file.name} (${formatBytes(file.size)}) · 캐릭터 ${list.length}명: ${rosterSummary(list)}`,
      `지금 있는 캐릭터 중 ${kept}명은 파일의 기록으로 바뀌고, ${added.length}명이 새로 들어오며, ${gone.length}명은 없어집니다${gone.length ? ` (${rosterSummary(gone)})` : ""}.`,
      "설정, 데바패스 목록, 버스 기록, 성장 기록도 파일의 것으로 바뀝니다.",
    ],
  };
}

// How many of the safety copies `items` (newest first, as GET /api/safety-backups lists them) a
// prune of those older than `days` days would remove at `nowMs`, and their bytes: the host's rule,
// so that the confirmation names what will go.
export function prunePreview(items, days, nowMs, keep = 20) {
  const cutoff = nowMs - days * 86400000;
  let count = 0;
  let bytes = 0;
  for (const item of items.slice(keep)) {
    if (Date.parse(item.modifiedAt) < cutoff) {
      count++;
      bytes += Number(item.size) || 0;
    }
  }
  return { count, bytes };
}
