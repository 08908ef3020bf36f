// What the backups panel and its confirmations say of backups and documents: a backup's type from
// its name, a roster in a few names, and the name of an exported file.
import { isObject } from "../json.js";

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
