// The one routine through which the page talks to the server. Bodies are read as text and parsed
// losslessly when not empty; a failure carries the server's `error` text where it sent one.
import { parseJson, stringifyJson, isObject } from "./json.js";

// A string body this long is sent as a Blob.
const BLOB_BODY_CHARS = 64 * 1024;

export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

// `body`, when given, is sent as JSON (a document keeps its numbers' text); a string or a Blob is
// sent as the text it holds. Resolves with the parsed answer (null for an empty body), or with
// the body's text unchanged when `text` is set;
// rejects with an ApiError: status 0 when the server could not be reached. A request cancelled
// through `signal` rejects with the fetch's own AbortError (see isAbort).
export async function api(url, { method = "GET", body, signal, text: asText = false, fetchImpl = fetch } = {}) {
  const init = { method, headers: {}, signal };
  if (body !== undefined) {
    const json = typeof body === "string" || body instanceof Blob ? body : stringifyJson(body);
    // The browser takes a string body on the page's thread before the request leaves (seconds for
    // an imported file of megabytes); a Blob of the same text is handed over at once.
    init.body = typeof json === "string" && json.length >= BLOB_BODY_CHARS ? new Blob([json]) : json;
    init.headers["Content-Type"] = "application/json";
  }
  let response;
  try {
    response = await fetchImpl(url, init);
  } catch (e) {
    if (isAbort(e)) throw e;
    throw new ApiError(`${url} 서버에 연결할 수 없습니다 (${e.message})`, 0);
  }
  const text = await response.text();
  if (asText && response.ok) return text;
  let data = null;
  if (text.trim() !== "") {
    try {
      data = parseJson(text);
    } catch {
      if (response.ok) throw new ApiError(`${url} invalid JSON`, response.status);
    }
  }
  if (!response.ok) {
    const message = isObject(data) && typeof data.error === "string" && data.error ? data.error : `${url} ${response.status}`;
    throw new ApiError(message, response.status);
  }
  return data;
}

export function isAbort(e) {
  return e?.name === "AbortError";
}
