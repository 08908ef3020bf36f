// The growth view: combat power and item level over time for one character or for the roster, the
// latest values with their change since the entry before, and the entries themselves.
import { html, useState } from "./html.js";
import { connect } from "./connect.js";
import { points, lastChange, rosterSeries, formatDelta } from "../rules/growth.js";
import { isIncluded } from "../rules/roster.js";
import { num } from "../json.js";
import { showNumber, showPower } from "./format.js";
import { GrowthChart } from "./growth_chart.js";
import { themeOf } from "../controllers/appearance.js";

const CHARACTER_LABELS = Object.freeze({ combatPower: "전투력", itemLevel: "아이템 레벨" });
const ROSTER_LABELS = Object.freeze({ combatPower: "전투력 합계", itemLevel: "평균 아이템 레벨" });
const FIRST_ROWS = 30;

const day = (at) => new Date(at).toLocaleDateString("ko-KR");
const when = (at) => new Date(at).toLocaleString("ko-KR", { dateStyle: "short", timeStyle: "short" });

const SHOW = Object.freeze({ combatPower: showPower, itemLevel: showNumber, level: showNumber });

function Delta({ value, unit = "" }) {
  if (value === null || value === undefined || Math.round(value * 1000) === 0) return html`<span class="delta none">–</span>`;
  return html`<span class=${`delta ${value > 0 ? "up" : "down"}`}>${formatDelta(value)}${unit}</span>`;
}

// The history's lists and the roster change only by replacement, so what is computed from them is
// kept until they are replaced.
const pointsCache = new WeakMap();
const NO_POINTS = Object.freeze([]);
function pointsOf(list) {
  if (!Array.isArray(list)) return NO_POINTS;
  let pts = pointsCache.get(list);
  if (!pts) pointsCache.set(list, (pts = points(list)));
  return pts;
}
const chartCache = new WeakMap();
function chartOf(pts) {
  let data = chartCache.get(pts);
  if (!data) chartCache.set(pts, (data = chartData(pts)));
  return data;
}
let rosterCache = null;

// Chart data from points: [seconds, combat power, item level], missing values as null.
function chartData(pts) {
  const val = (v) => (Number.isFinite(v) ? v : null);
  return [pts.map((p) => p.at / 1000), pts.map((p) => val(p.combatPower)), pts.map((p) => val(p.itemLevel))];
}

function Summary({ last, change, labels }) {
  const card = (field, label) => html`<div class="stat" data-stat=${field}><span>${label}</span>
    <b>${Number.isFinite(last?.[field]) ? SHOW[field](last[field]) : "–"}</b>
    <small>지난 기록보다 <${Delta} value=${change[field]} unit=${field === "combatPower" ? "K" : ""} /></small></div>`;
  return html`<div class="growth-summary">
    ${card("combatPower", labels.combatPower)}${card("itemLevel", labels.itemLevel)}${labels.level ? card("level", labels.level) : ""}</div>`;
}

function EntryTable({ pts }) {
  const [all, setAll] = useState(false);
  const rows = pts.slice().reverse();
  const shown = all ? rows : rows.slice(0, FIRST_ROWS);
  return html`<div class="table-wrap fit"><table class="growth-table" id="growthEntries">
    <thead><tr><th>기록 시각</th><th>출처</th><th class="num">레벨</th><th class="num">아이템 레벨</th><th class="num">전투력</th><th>변화</th></tr></thead>
    <tbody>${shown.map((p) => html`<tr key=${p.entry.id ?? p.at}>
      <td>${when(p.at)}</td><td class="source">${p.entry.source ?? ""}</td>
      <td class="num">${showNumber(p.entry.level)}</td><td class="num">${showNumber(p.entry.itemLevel)}</td>
      <td class="num">${showPower(p.entry.combatPower)}</td><td>${p.entry.previousChange ?? ""}</td></tr>`)}</tbody>
  </table></div>
  ${rows.length > shown.length ? html`<button type="button" class="more" onClick=${() => setAll(true)}>기록 ${rows.length}개 모두 보기</button>` : ""}`;
}

function CharacterGrowth({ ch, list, theme }) {
  const pts = pointsOf(list);
  if (pts.length === 0) return html`<p class="hint empty-growth">${ch.name}의 성장 기록이 없습니다. 편집 줄에서 레벨·아이템 레벨·전투력을 적거나 공식 정보를 갱신하면 기록이 쌓입니다.</p>`;
  const last = pts[pts.length - 1];
  return html`<p class="hint">기록 ${pts.length}개 · ${day(pts[0].at)} ~ ${day(last.at)}</p>
    <${Summary} last=${last} change=${lastChange(pts)} labels=${{ level: "레벨", ...CHARACTER_LABELS }} />
    <div class="panel chart-panel"><${GrowthChart} data=${chartOf(pts)} labels=${CHARACTER_LABELS} theme=${theme} label=${`${ch.name} 성장 그래프`} /></div>
    <h3>기록</h3>
    <${EntryTable} key=${ch.id} pts=${pts} />`;
}

function RosterGrowth({ app, characters, growthHistory, offset, theme }) {
  const shown = characters.filter(isIncluded);
  const lists = shown.map((c) => pointsOf(growthHistory?.[c.id]));
  if (!lists.some((pts) => pts.length)) return html`<p class="hint empty-growth">성장 기록이 없습니다. 편집 줄에서 레벨·아이템 레벨·전투력을 적거나 공식 정보를 갱신하면 기록이 쌓입니다.</p>`;
  if (!(rosterCache && rosterCache.offset === offset && rosterCache.lists.length === lists.length &&
    rosterCache.lists.every((l, i) => l === lists[i]))) {
    const series = rosterSeries(lists, offset);
    const pts = series.at.map((at, i) => ({ at, combatPower: series.combatPower[i] ?? NaN, itemLevel: series.itemLevel[i] ?? NaN }));
    rosterCache = { offset, lists, pts, data: chartData(pts) };
  }
  const { pts, data } = rosterCache;
  return html`<p class="hint">합계에 넣는 캐릭터 ${shown.length}명의 날마다 가장 최근 기록으로 계산합니다.</p>
    <${Summary} last=${pts[pts.length - 1]} change=${lastChange(pts)} labels=${ROSTER_LABELS} />
    <div class="panel chart-panel"><${GrowthChart} data=${data} labels=${ROSTER_LABELS} theme=${theme} label="전체 성장 그래프" /></div>
    <h3>캐릭터별 최근 기록</h3>
    <div class="table-wrap fit"><table class="growth-table" id="growthRoster">
      <thead><tr><th>캐릭터</th><th>서버</th><th>최근 기록</th><th class="num">아이템 레벨</th><th>변화</th><th class="num">전투력</th><th>변화</th></tr></thead>
      <tbody>${shown.map((c, i) => {
        const cpts = lists[i];
        const last = cpts[cpts.length - 1];
        const change = lastChange(cpts);
        return html`<tr key=${c.id} data-character-id=${c.id}>
          <th scope="row"><button type="button" class="name-btn" onClick=${() => app.nav.showGrowth(c.id)}>${c.name}</button></th>
          <td>${c.server}</td><td>${last ? when(last.at) : "기록 없음"}</td>
          <td class="num">${last ? showNumber(last.entry.itemLevel) : ""}</td><td><${Delta} value=${change.itemLevel} /></td>
          <td class="num">${last ? showPower(last.entry.combatPower) : ""}</td><td><${Delta} value=${change.combatPower} unit="K" /></td></tr>`;
      })}</tbody></table></div>`;
}

function Growth({ app, visible, characters, growthHistory, offset, growthCharacter, theme }) {
  const ch = characters.find((c) => c.id === growthCharacter);
  return html`<section id="view-growth" class="view growth" hidden=${!visible} aria-label="성장">
    <h2>성장</h2>
    <div class="toolbar">
      <label class="field-inline">보기
        <select id="growthCharacter" value=${ch ? ch.id : ""} onChange=${(e) => app.nav.showGrowth(e.currentTarget.value)}>
          <option value="">전체 (합계)</option>
          ${characters.map((c) => html`<option value=${c.id}>${c.name} (${c.server})</option>`)}
        </select></label>
    </div>
    ${visible ? (ch ? html`<${CharacterGrowth} key=${ch.id} ch=${ch} list=${growthHistory?.[ch.id]} theme=${theme} />`
      : html`<${RosterGrowth} app=${app} characters=${characters} growthHistory=${growthHistory} offset=${offset} theme=${theme} />`) : ""}
  </section>`;
}

export const GrowthView = connect((s) => ({
  visible: s.ui.view === "growth",
  characters: s.doc.characters,
  // Read only while shown: the store parses the history the first time it is read.
  growthHistory: s.ui.view === "growth" ? s.doc.growthHistory : null,
  offset: num(s.doc.settings.weeklyReset.utcOffsetMinutes, 540),
  growthCharacter: s.ui.growthCharacter,
  theme: themeOf(s.doc.settings.theme, s.ui.systemDark),
}), Growth, { idleWhileHidden: true });
