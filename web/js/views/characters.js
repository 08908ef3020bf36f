// The character table: one row per character with its weekly counters and own tasks (the columns
// the board shows), ode energy and deva pass, an editing row under the character being edited, drag
// to reorder, a filter and a totals row.
import { html, Component } from "./html.js";
import { connect, pure } from "./connect.js";
import { MAX_CHARACTERS, odeEnergy, odeRuns, devaDone, isIncluded } from "../rules/roster.js";
import { boardOf, isFinished, totals, appliesTo } from "../rules/board.js";
import { CounterButton } from "./counter.js";
import { EditorRow } from "./editor.js";
import { OnboardingPanel } from "./onboarding.js";
import { showNumber, showPower } from "./format.js";
import { RefreshProgress } from "./progress.js";
import { isLinked } from "../rules/plaync.js";

const NO_DRAFT = Object.freeze({});

// How many counted cells (columns, ode energy, the pass) a row has on `board`.
const countedCells = (board) => board.columns.length + (board.ode ? 1 : 0) + (board.deva ? 1 : 0);

// How many cells a row of the table has on `board`.
export function tableWidth(board) {
  return 7 + countedCells(board);
}

// As a card (narrow windows), the rows of five the counted cells take: the handle spans them all.
const cardRows = (board, above) => `--card-rows: ${above + Math.ceil(countedCells(board) / 5)}`;

// The characters the filter shows, from the document's `characters` and `settings` and the board.
export function visibleCharacters(characters, settings, board) {
  const { serverFilter, hideFinished } = settings.view;
  return characters.filter(
    (ch) =>
      (!serverFilter || ch.server === serverFilter) &&
      (!hideFinished || !isFinished(ch, board)),
  );
}

// The toolbar reads only what it shows of the characters (their number, how many are linked, the
// servers as one text), so a counted run does not draw it again.
const ToolbarOf = pure(({ app, count, linked, servers, prefs, refreshing }) => {
  const { serverFilter, hideFinished } = prefs;
  const full = count >= MAX_CHARACTERS;
  return html`<div class="toolbar">
    <button type="button" class="primary" id="addCharacterBtn" onClick=${() => app.roster.openOnboarding()}
      title=${full ? "캐릭터는 최대 64명까지 저장할 수 있습니다" : "캐릭터 추가"}>캐릭터 추가</button>
    <span class="count">${count} / ${MAX_CHARACTERS}명</span>
    <label class="field-inline">서버
      <select id="serverFilter" value=${serverFilter}
        onChange=${(e) => app.actions.setViewPrefs({ serverFilter: e.currentTarget.value })}>
        <option value="">전체</option>
        ${servers ? servers.split("\u0000").map((s) => html`<option value=${s}>${s}</option>`) : ""}
      </select></label>
    <label class="check"><input type="checkbox" id="hideFinished" checked=${hideFinished === true}
      onChange=${(e) => app.actions.setViewPrefs({ hideFinished: e.currentTarget.checked })} /> 이번 주 완료 숨기기</label>
    <button type="button" id="refreshAllBtn" disabled=${linked === 0 || refreshing} onClick=${() => app.lookup.refreshAll()}
      title=${linked ? `공식 정보와 연결된 캐릭터 ${linked}명의 레벨·아이템 레벨·전투력을 공식 정보실에서 다시 읽습니다` : "편집 줄의 [공식 정보 찾기]로 캐릭터를 먼저 연결하세요"}>
      공식 정보 모두 갱신${linked ? ` (${linked}명)` : ""}</button>
  </div>`;
});

function Toolbar({ characters, ...rest }) {
  const servers = [...new Set(characters.map((c) => c.server).filter(Boolean))].join("\u0000");
  return html`<${ToolbarOf} count=${characters.length} linked=${characters.filter(isLinked).length} servers=${servers} ...${rest} />`;
}

// Two header rows: a column that is alone spans both; the sanctuaries, the corridor floors and
// the own tasks each have a group cell above their own.
const GROUPS = { sanctuary: "성역", corridor: "회랑", own: "내 숙제" };

const HeaderRows = pure(({ board }) => {
  const single = (label, cls = "", key) => html`<th rowspan="2" scope="col" class=${cls} key=${key}>${label}</th>`;
  const top = [];
  const subs = [];
  const columns = board.columns;
  for (let i = 0; i < columns.length; i++) {
    const c = columns[i];
    const group = GROUPS[c.group];
    if (!group) {
      top.push(single(c.label, "ctr-col", c.key));
      continue;
    }
    let n = 0;
    while (columns[i + n]?.group === c.group) {
      const m = columns[i + n];
      subs.push(html`<th scope="col" class=${`ctr-col sub${m.own ? " own" : ""}`} key=${m.key} title=${m.own ? m.label : null}>
        ${m.own ? html`<span class="own-name">${m.short}</span>` : m.short}</th>`);
      n++;
    }
    top.push(html`<th colspan=${n} scope="colgroup" class="group" key=${`g-${c.group}`}>${group}</th>`);
    i += n - 1;
  }
  // The deva pass header stays in the page when hidden: the host's validation run looks for it.
  return html`<tr>
      <th rowspan="2" class="handle-col"><span class="sr-only">순서</span></th>
      ${single("캐릭터", "name-col")}${single("서버")}${single("직업")}${single("레벨", "num")}
      ${single("아이템 레벨", "num")}${single("전투력", "num")}
      ${top}
      ${board.ode ? single("오드 에너지", "ode-col") : ""}
      <th rowspan="2" scope="col" class="deva-col" data-feature-col="weeklyContent" hidden=${!board.deva}>데바패스</th>
    </tr>
    <tr>${subs}</tr>`;
});

// A column's cell: its counter, or a mark where an own task does not apply to the character.
function ColumnCell({ app, ch, column }) {
  if (!appliesTo(column, ch)) {
    return html`<td class="ctr-col na" data-label=${column.label}><span aria-hidden="true">–</span><span class="sr-only">${column.label} 해당 없음</span></td>`;
  }
  return html`<td class="ctr-col" data-label=${column.label}><${CounterButton} app=${app} ch=${ch} column=${column} /></td>`;
}

class CharacterRow extends Component {
  shouldComponentUpdate(next) {
    const p = this.props;
    return next.ch !== p.ch || next.settings !== p.settings || next.board !== p.board ||
      next.expanded !== p.expanded || next.dropTarget !== p.dropTarget;
  }

  render({ app, ch, settings, board, expanded, dropTarget }) {
    const catalog = board.catalog;
    const finished = isFinished(ch, board);
    const cls = ["char-row", finished ? "finished" : "", isIncluded(ch) ? "" : "excluded", dropTarget ? "drop-target" : "",
      expanded ? "expanded" : ""].filter(Boolean).join(" ");
    const done = devaDone(ch, catalog);
    return html`<tr class=${cls} data-character-id=${ch.id} draggable="true" style=${cardRows(board, 2)}
      onDragStart=${(e) => app.roster.dragStart(e, ch.id)} onDragOver=${(e) => app.roster.dragOver(e, ch.id)}
      onDrop=${(e) => app.roster.drop(e, ch.id)} onDragEnd=${() => app.roster.dragEnd()}>
      <td class="handle-col"><button type="button" class="drag-handle" title="끌어서 순서 바꾸기 (Alt+↑/↓)"
        aria-label=${`${ch.name} 순서 바꾸기`} onKeyDown=${(e) => app.roster.handleKey(e, ch.id)}>⠿</button></td>
      <th scope="row" class="name-col"><button type="button" class="name-btn" aria-expanded=${expanded}
        onClick=${() => app.roster.toggleEditor(ch.id)} title="편집">
        ${ch.main === true ? html`<span class="main-mark" title="대표 캐릭터">★</span>` : ""}<span class="name-text" title=${ch.name}>${ch.name}</span></button>
        ${isLinked(ch) ? html`<span class="tag linked" title=${`공식 정보 연결됨${ch.lastPlayncRefreshAt ? ` · 마지막 갱신 ${new Date(ch.lastPlayncRefreshAt).toLocaleString("ko-KR")}` : ""}`}>공식</span>` : ""}
        ${isIncluded(ch) ? "" : html`<span class="tag" title="합계에서 제외">제외</span>`}</th>
      <td class="server">${ch.server}</td>
      <td class="job">${ch.job}</td>
      <td class="num" data-label="Lv">${showNumber(ch.level)}</td>
      <td class="num" data-label="아이템">${showNumber(ch.itemLevel)}</td>
      <td class="num" data-label="전투력">${showPower(ch.combatPower)}</td>
      ${board.columns.map((c) => html`<${ColumnCell} key=${c.key} app=${app} ch=${ch} column=${c} />`)}
      ${board.ode ? html`<td class="ode-col" data-label="오드"><button type="button" class="ode-btn" onClick=${() => app.roster.toggleEditor(ch.id, "ode")}
        title="오드 에너지 편집"><b>${odeRuns(ch, settings.ode)}회</b><small>${showNumber(odeEnergy(ch, settings.ode))}</small></button></td>` : ""}
      ${board.deva ? html`<td class="deva-col" data-label="데바패스"><button type="button" class=${`deva-btn${catalog.length && done >= catalog.length ? " done" : ""}`}
        onClick=${() => app.roster.toggleEditor(ch.id, "deva")} title="데바패스 체크">${done}/${catalog.length}</button></td>` : ""}
    </tr>`;
  }
}

function TotalsRow({ settings, board, shown }) {
  const t = totals(shown, settings, board);
  return html`<tr class="totals" style=${cardRows(board, 1)}>
    <td></td><th scope="row" colspan="6">합계 <small>${t.characters}명${t.characters < shown.length ? ` (제외 ${shown.length - t.characters}명)` : ""}</small></th>
    ${board.columns.map((c) => html`<td class="ctr-col" key=${c.key} data-total=${c.key} data-label=${c.label}>${t.remaining[c.key]}</td>`)}
    ${board.ode ? html`<td class="ode-col" data-total="ode" data-label="오드">${t.runs}회 <small>${showNumber(t.ode)}</small></td>` : ""}
    ${board.deva ? html`<td class="deva-col" data-total="deva" data-label="데바패스">${t.devaLeft}</td>` : ""}
  </tr>`;
}

function Characters({ app, visible, characters, settings, ownTasks, devaPassCatalog: catalog, editor, dropTarget, onboarding, refresh, reference, draft, fieldErrors }) {
  const board = boardOf(settings, ownTasks, catalog);
  const width = tableWidth(board);
  const shown = visibleCharacters(characters, settings, board);
  const rows = [];
  for (const ch of shown) {
    const expanded = editor.id === ch.id;
    rows.push(html`<${CharacterRow} key=${ch.id} app=${app} ch=${ch} settings=${settings} board=${board}
      expanded=${expanded} dropTarget=${dropTarget === ch.id} />`);
    if (expanded) {
      rows.push(html`<${EditorRow} key=${`edit-${ch.id}`} app=${app} ch=${ch} settings=${settings} catalog=${catalog} width=${width}
        editor=${editor} refreshing=${refresh.running} reference=${reference} errors=${fieldErrors}
        draft=${draft?.editor?.characterId === ch.id && draft.editor.fields ? draft.editor.fields : NO_DRAFT} />`);
    }
  }
  const empty = characters.length === 0 ? "아직 캐릭터가 없습니다. 위의 입력 표에서 캐릭터를 추가하세요." : "조건에 맞는 캐릭터가 없습니다.";
  return html`<section id="view-characters" class="view" hidden=${!visible} aria-label="캐릭터">
    <${Toolbar} app=${app} characters=${characters} prefs=${settings.view} refreshing=${refresh.running} />
    <${OnboardingPanel} app=${app} characters=${characters} onboarding=${onboarding} reference=${reference} />
    <${RefreshProgress} app=${app} refresh=${refresh} />
    <div class="table-wrap">
      <table class="char-table" id="characterTable">
        <thead><${HeaderRows} board=${board} /></thead>
        <tbody id="characterRows">
          ${rows.length ? rows : html`<tr class="empty"><td colspan=${width}><span>${empty}</span></td></tr>`}
        </tbody>
        <tfoot><${TotalsRow} settings=${settings} board=${board} shown=${shown} /></tfoot>
      </table>
    </div>
  </section>`;
}

export const CharactersView = connect((s) => ({
  visible: s.ui.view === "characters",
  characters: s.doc.characters,
  settings: s.doc.settings,
  ownTasks: s.doc.ownTasks,
  devaPassCatalog: s.doc.devaPassCatalog,
  editor: s.ui.editor,
  dropTarget: s.ui.dropTarget,
  onboarding: s.ui.onboarding,
  refresh: s.ui.refresh,
  reference: s.ui.reference,
  draft: s.doc.draft,
  fieldErrors: s.ui.fieldErrors,
}), Characters);
