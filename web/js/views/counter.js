// The weekly counter cell: the big number is what remains this week, the small one used/limit.
// One click or Enter/+ counts a run; right click, - or Backspace takes one back.
import { html } from "./html.js";
import { remainingOf, usedOf, limitOf } from "../rules/roster.js";

export function CounterButton({ app, ch, counter, settings }) {
  const limit = limitOf(settings, counter);
  const left = remainingOf(ch, counter, settings);
  const used = usedOf(ch, counter);
  const count = (delta) => app.actions.countRun(ch.id, counter.key, delta);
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
  // The button's name is its own text, the visible numbers among the words that say what they are,
  // so what a screen reader says and what a voice command names match what is shown.
  return html`<button type="button" class=${`ctr${left === 0 ? " done" : ""}`} data-counter=${counter.key}
    title=${`${counter.label} 1회 기록 (오른쪽 클릭: 되돌리기)`}
    onClick=${() => count(1)} onContextMenu=${onContextMenu} onKeyDown=${onKeyDown}>
    <span class="sr-only">${ch.name} ${counter.label} 남은 횟수 </span><b>${left}</b><span class="sr-only"> 사용 </span><small>${used}/${limit}</small></button>`;
}
