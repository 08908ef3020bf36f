// The weeks gone by ("지난 주"): a chart of the roster's completion over the kept weeks, and for the
// week chosen (the last one at first), per character what was done out of what was possible.
import { html } from "./html.js";
import { connect } from "./connect.js";
import { readableWeeks, weekSummary, percent } from "../rules/weeks.js";

const day = (at) => new Date(at).toLocaleDateString("ko-KR", { month: "numeric", day: "numeric" });
const span = (s) => `${new Date(s.startedAt).toLocaleDateString("ko-KR")} ~ ${new Date(s.endedAt).toLocaleDateString("ko-KR")}`;
const shownPercent = (p) => (p === null ? "–" : `${p}%`);

const CHART = { width: 640, height: 180, top: 12, bottom: 28, left: 40, right: 8 };

// One bar per week: the roster's done out of possible. Plain SVG in the page's colours, so it
// follows the theme.
function CompletionChart({ summaries, selected, onSelect }) {
  const { width, height, top, bottom, left, right } = CHART;
  const plotH = height - top - bottom;
  const slot = (width - left - right) / Math.max(summaries.length, 1);
  const bar = Math.min(28, slot * 0.7);
  const y = (p) => top + plotH * (1 - p / 100);
  const described = summaries.map((s) => `${day(s.endedAt)} ${shownPercent(percent(s.done, s.possible))}`).join(", ");
  return html`<figure class="panel weeks-chart" id="weeksChart">
    <figcaption>주별 전체 완료율</figcaption>
    <svg viewBox=${`0 0 ${width} ${height}`} role="img" aria-label=${`주별 전체 완료율: ${described}`} preserveAspectRatio="xMidYMid meet">
      ${[0, 50, 100].map((p) => html`<g key=${p}><line class="grid" x1=${left} x2=${width - right} y1=${y(p)} y2=${y(p)} />
        <text class="axis" x=${left - 6} y=${y(p) + 4} text-anchor="end">${p}%</text></g>`)}
      ${summaries.map((s, i) => {
        const p = percent(s.done, s.possible) ?? 0;
        const x = left + slot * i + (slot - bar) / 2;
        return html`<g key=${s.endedAt} class=${`week-bar${i === selected ? " selected" : ""}`} onClick=${() => onSelect(i)}>
          <rect x=${x} y=${y(p)} width=${bar} height=${Math.max(plotH * (p / 100), 1)} rx="2"><title>${span(s)}: ${p}%</title></rect>
          ${summaries.length <= 13 || i % 2 === summaries.length % 2 ? html`<text class="axis" x=${x + bar / 2} y=${height - 10} text-anchor="middle">${day(s.endedAt)}</text>` : ""}
        </g>`;
      })}
    </svg>
  </figure>`;
}

function WeekTable({ s }) {
  const cell = (pair) => (pair ? `${pair[0]}/${pair[1]}` : "–");
  return html`<div class="table-wrap fit"><table class="weeks-table" id="weekTable">
    <caption class="sr-only">${span(s)} 캐릭터별 기록</caption>
    <thead><tr><th scope="col">캐릭터</th><th scope="col">서버</th>
      ${s.keys.map((k) => html`<th scope="col" class="ctr-col" key=${k}>${s.names[k]}</th>`)}
      <th scope="col" class="num">합계</th></tr></thead>
    <tbody>${s.rows.map((r) => html`<tr key=${r.id} data-character-id=${r.id} class=${r.excluded ? "excluded" : ""}>
      <th scope="row" class="name">${r.name}${r.excluded ? html` <span class="tag">제외</span>` : ""}</th><td>${r.server}</td>
      ${s.keys.map((k) => html`<td class=${`ctr-col${r.cells[k] && r.cells[k][0] >= r.cells[k][1] ? " full" : ""}`} key=${k}
        data-task=${k}>${cell(r.cells[k])}</td>`)}
      <td class="num" data-total="character">${r.done}/${r.possible} <small>${shownPercent(percent(r.done, r.possible))}</small></td></tr>`)}</tbody>
    <tfoot><tr class="totals"><th scope="row" colspan=${2 + s.keys.length}>전체 (합계 제외 캐릭터 빼고)</th>
      <td class="num" data-total="roster">${s.done}/${s.possible} <small>${shownPercent(percent(s.done, s.possible))}</small></td></tr></tfoot>
  </table></div>`;
}

function Weeks({ app, visible, weekHistory, chosen }) {
  const weeks = readableWeeks(weekHistory);
  if (!visible) return html`<section id="view-weeks" class="view weeks" hidden aria-label="지난 주"></section>`;
  const summaries = weeks.map(weekSummary);
  const selected = chosen >= 0 && chosen < summaries.length ? chosen : summaries.length - 1;
  const s = summaries[selected];
  return html`<section id="view-weeks" class="view weeks" aria-label="지난 주">
    <h2>지난 주</h2>
    ${summaries.length === 0
      ? html`<p class="hint empty-weeks">아직 지난 주 기록이 없습니다. 주간 초기화가 한 번 지나면 그 주에 한 일이 여기에 남습니다.</p>`
      : html`<p class="hint">주간 초기화 때마다 그 주의 기록이 남습니다 (최근 ${summaries.length}주, 26주까지). 막대를 누르거나 아래에서 주를 고르세요.</p>
        <${CompletionChart} summaries=${summaries} selected=${selected} onSelect=${(i) => app.nav.chooseWeek(i)} />
        <div class="toolbar"><label class="field-inline">주
          <select id="weekChoice" value=${String(selected)} onChange=${(e) => app.nav.chooseWeek(Number(e.currentTarget.value))}>
            ${summaries.map((w, i) => html`<option value=${String(i)}>${span(w)}</option>`).reverse()}</select></label>
          <span class="week-total">전체 <b>${s.done}/${s.possible}</b> (${shownPercent(percent(s.done, s.possible))})</span></div>
        <${WeekTable} key=${s.endedAt} s=${s} />`}
  </section>`;
}

export const WeeksView = connect((s) => ({
  visible: s.ui.view === "weeks",
  weekHistory: s.doc.weekHistory,
  chosen: s.ui.weekChosen,
}), Weeks, { idleWhileHidden: true });
