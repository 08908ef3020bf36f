// A counted cell (a built-in weekly counter or an own task): for a count, the big number is what
// remains and the small one used/limit; for a check, ✓ once done. One click or Enter/+ counts one;
// right click, - or Backspace takes one back.
import { html } from "./html.js";
import { usedIn, leftIn } from "../rules/board.js";

export function CounterButton({ app, ch, column }) {
  const left = leftIn(ch, column);
  const used = usedIn(ch, column);
  const count = (delta) => app.actions.countRun(ch.id, column.key, delta);
  const onKeyDown = (e) => {
    if (e.key === "+" || e.key === "=") {
      e.preventDefault();
      count(1);
    } else if (e.key === "-" || e.key === "Backspace" || e.key === "Delete") {
      e.preventDefault();
      count(-1);
    }
  };
  const onContextMenu = (e) => {
    e.preventDefault();
    count(-1);
  };
  const cls = `ctr${left === 0 ? " done" : ""}${column.own ? " own" : ""}`;
  // The button's name is its own text, the visible numbers among the words that say what they are,
  // so what a screen reader says and what a voice command names match what is shown.
  if (column.kind === "check") {
    return html`<button type="button" class=${`${cls} check`} data-counter=${column.key} aria-pressed=${left === 0 ? "true" : "false"}
      title=${`${column.label} ${left === 0 ? "완료 (오른쪽 클릭: 되돌리기)" : "완료로 표시"}`}
      onClick=${() => count(1)} onContextMenu=${onContextMenu} onKeyDown=${onKeyDown}>
      <span class="sr-only">${ch.name} ${column.label} </span><b>${left === 0 ? "✓" : "○"}</b><small>${left === 0 ? "완료" : "남음"}</small></button>`;
  }
  return html`<button type="button" class=${cls} data-counter=${column.key}
    title=${`${column.label} 1회 기록 (오른쪽 클릭: 되돌리기)`}
    onClick=${() => count(1)} onContextMenu=${onContextMenu} onKeyDown=${onKeyDown}>
    <span class="sr-only">${ch.name} ${column.label} 남은 횟수 </span><b>${left}</b><span class="sr-only"> 사용 </span><small>${used}/${column.limit}</small></button>`;
}
