// Time since a moment, counted up once a second while shown: "12초", "3분 05초".
import { html, useState, useEffect } from "./html.js";

export function formatElapsed(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  const m = Math.floor(s / 60);
  return m ? `${m}분 ${String(s % 60).padStart(2, "0")}초` : `${s}초`;
}

export function Elapsed({ since, now }) {
  const [, tick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [since]);
  return html`<b class="elapsed">${formatElapsed(now() - since)}</b>`;
}
