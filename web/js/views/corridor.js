// The corridor view: each character's lower and middle floor runs this week, and what remains.
import { html } from "./html.js";
import { connect } from "./connect.js";
import { COUNTERS } from "../rules/roster.js";
import { boardOf, totals } from "../rules/board.js";
import { CounterButton } from "./counter.js";
import { visibleCharacters } from "./characters.js";

const FLOORS = COUNTERS.filter((c) => c.group === "corridor").map((c) => c.key);

function Corridor({ app, visible, characters, settings, ownTasks, devaPassCatalog }) {
  const board = boardOf(settings, ownTasks, devaPassCatalog);
  const floors = FLOORS.map((key) => board.byKey.get(key));
  const shown = visibleCharacters(characters, settings, board);
  const t = totals(shown, settings, board);
  return html`<section id="view-corridor" class="view" hidden=${!visible} aria-label="회랑">
    <h2>회랑</h2>
    <p class="hint">캐릭터별 회랑 하층·중층 기록입니다. 칸을 누르면 1회가 기록되고, 오른쪽 클릭이나 - 키로 되돌립니다.</p>
    <div class="table-wrap fit">
      <table class="corridor-table">
        <thead><tr><th scope="col">캐릭터</th><th scope="col">서버</th>
          ${floors.map((f) => html`<th scope="col" class="ctr-col">${f.short}</th>`)}</tr></thead>
        <tbody>
          ${shown.map((ch) => html`<tr key=${ch.id} data-character-id=${ch.id}>
            <th scope="row">${ch.main === true ? "★ " : ""}${ch.name}</th><td>${ch.server}</td>
            ${floors.map((f) => html`<td class="ctr-col"><${CounterButton} app=${app} ch=${ch} column=${f} /></td>`)}
          </tr>`)}
          ${shown.length ? "" : html`<tr class="empty"><td colspan="4">표시할 캐릭터가 없습니다.</td></tr>`}
        </tbody>
        <tfoot><tr class="totals"><th scope="row" colspan="2">남은 합계</th>
          ${floors.map((f) => html`<td class="ctr-col">${t.remaining[f.key]}</td>`)}</tr></tfoot>
      </table>
    </div>
  </section>`;
}

export const CorridorView = connect((s) => {
  const { characters, settings, ownTasks, devaPassCatalog } = s.doc;
  return { visible: s.ui.view === "corridor", characters, settings, ownTasks, devaPassCatalog };
}, Corridor, { idleWhileHidden: true });
