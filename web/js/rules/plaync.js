// The official lookup as the page uses it: the query for a character, how a verified detail is
// written into a character (its link to the official page and its growth values), and how a roster
// is split into batch requests. Pure: no page, no network.
import { isObject, num } from "../json.js";

// The most entries one batch request may carry.
export const BATCH_LIMIT = 9;
export const PROVIDER_LABEL = "PLAYNC 공식 정보실";

// The growth members a detail may confirm. A detail holds 0 where the official page did not show
// the value; such a value is not written over what the character has.
export const DETAIL_GROWTH = ["level", "itemLevel", "combatPower"];

export function isLinked(character) {
  return isObject(character?.playncLink) && character.playncLink.verified === true;
}

// The lookup request for a character as it stands: its name, server and, when set, its class
// (the lookup then accepts only that class).
export function queryFor({ name = "", server = "", job = "" }) {
  const query = { keyword: String(name).trim(), server: String(server).trim() };
  const expected = String(job ?? "").trim();
  if (expected) query.expectedJob = expected;
  return query;
}

// Splits `list` into runs of at most `size`, in order.
export function chunks(list, size = BATCH_LIMIT) {
  const out = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

// The detail's growth values that the official page showed, as numbers.
export function detailValues(detail) {
  const values = {};
  for (const f of DETAIL_GROWTH) {
    const v = num(detail?.[f], 0);
    if (v > 0) values[f] = v;
  }
  return values;
}

export function detailSource(detail) {
  return (typeof detail?.source === "string" && detail.source) ||
    (typeof detail?.provider === "string" && detail.provider) || PROVIDER_LABEL;
}

// The character after a verified detail was taken at `nowIso`: name, server and class from the
// official page, the values it showed, the link to the official page and the refresh time. A link
// to the same official page keeps its `linkedAt` and any members it has beyond the page's own.
export function applyDetail(character, detail, nowIso) {
  const old = isObject(character.playncLink) ? character.playncLink : null;
  const same = old && old.profileUrl === detail.profileUrl;
  const next = { ...character, name: detail.name, server: detail.server, ...detailValues(detail) };
  if (typeof detail.job === "string" && detail.job) next.job = detail.job;
  next.playncLink = {
    ...(same ? old : {}),
    profileUrl: detail.profileUrl ?? "",
    officialId: detail.officialId ?? "",
    serverId: detail.serverId ?? "",
    server: detail.server,
    race: detail.race ?? "",
    officialName: detail.name,
    source: detailSource(detail),
    verified: true,
    linkedAt: same && typeof old.linkedAt === "string" ? old.linkedAt : nowIso,
  };
  next.lastPlayncRefreshAt = nowIso;
  return next;
}
