// The character table: one row per character with its weekly counters, ode energy and deva pass,
// an editing row under the character being edited, drag to reorder, a filter and a totals row.
import { html, Component } from "./html.js";
import { connect, pure } from "./connect.js";
import {
  COUNTERS, MAX_CHARACTERS, odeEnergy, odeRuns, devaDone, isFinished, isIncluded, totals,
} from "../rules/roster.js";
import { CounterButton } from "./counter.js";
import { EditorRow } from "./editor.js";
import { OnboardingPanel } from "./onboarding.js";
import { showNumber, showPower } from "./format.js";
import { RefreshProgress } from "./progress.js";
import { isLinked } from "../rules/plaync.js";

export const TABLE_COLUMNS = 9 + COUNTERS.length;
const NO_DRAFT = Object.freeze({});

// The characters the filter shows, from the document's `characters`, `settings` and
// `devaPassCatalog`.
export function visibleCharacters({ characters, settings, devaPassCatalog }) {
  const { serverFilter, hideFinished } = settings.view;
  return characters.filter(
    (ch) =>
      (!serverFilter || ch.server === serverFilter) &&
      (!hideFinished || !isFinished(ch, settings, devaPassCatalog)),
  );
}

const Toolbar = pure(({ app, characters, prefs, refreshing }) => {
  const { serverFilter, hideFinished } = prefs;
  const linked = characters.filter(isLinked).length;
  const servers = [...new Set(characters.map((c) => c.server).filter(Boolean))];
  const full = characters.length >= MAX_CHARACTERS;
  return html`<div class="toolbar">
    <button type="button" class="primary" id="addCharacterBtn" onClick=${() => app.roster.openOnboarding()}
      title=${full ? "캐릭터는 최대 64명까지 저장할 수 있습니다" : "캐릭터 추가"}>캐릭터 추가</button>
    <span class="count">${characters.length} / ${MAX_CHARACTERS}명</span>
    <label class="field-inline">서버
      <select id="serverFilter" value=${serverFilter}
        onChange=${(e) => app.actions.setViewPrefs({ serverFilter: e.currentTarget.value })}>
        <option value="">전체</option>
        ${servers.map((s) => html`<option value=${s}>${s}</option>`)}
      </select></label>
    <label class="check"><input type="checkbox" id="hideFinished" checked=${hideFinished === true}
      onChange=${(e) => app.actions.setViewPrefs({ hideFinished: e.currentTarget.checked })} /> 이번 주 완료 숨기기</label>
    <button type="button" id="refreshAllBtn" disabled=${linked === 0 || refreshing} onClick=${() => app.lookup.refreshAll()}
      title=${linked ? `공식 정보와 연결된 캐릭터 ${linked}명의 레벨·아이템 레벨·전투력을 공식 정보실에서 다시 읽습니다` : "편집 줄의 [공식 정보 찾기]로 캐릭터를 먼저 연결하세요"}>
      공식 정보 모두 갱신${linked ? ` (${linked}명)` : ""}</button>
  </div>`;
});

function HeaderRows() {
  const single = (label, cls = "") => html`<th rowspan="2" scope="col" class=${cls}>${label}</th>`;
  return html`<tr>
      <th rowspan="2" class="handle-col"><span class="sr-only">순서</span></th>
      ${single("캐릭터", "name-col")}${single("서버")}${single("직업")}${single("레벨", "num")}
      ${single("아이템 레벨", "num")}${single("전투력", "num")}
      ${single("원정", "ctr-col")}${single("초월", "ctr-col")}
      <th colspan="3" scope="colgroup" class="group">성역</th>
      <th colspan="2" scope="colgroup" class="group">회랑</th>
      ${single("오드 에너지", "ode-col")}
      <th rowspan="2" scope="col" class="deva-col" data-feature-col="weeklyContent">데바패스</th>
    </tr>
    <tr>
      <th scope="col" class="ctr-col sub">1</th><th scope="col" class="ctr-col sub">2</th><th scope="col" class="ctr-col sub">3</th>
      <th scope="col" class="ctr-col sub">하층</th><th scope="col" class="ctr-col sub">중층</th>
    </tr>`;
}

class CharacterRow extends Component {
  shouldComponentUpdate(next) {
    const p = this.props;
    return next.ch !== p.ch || next.settings !== p.settings || next.catalog !== p.catalog ||
      next.expanded !== p.expanded || next.dropTarget !== p.dropTarget;
  }

  render({ app, ch, settings, catalog, expanded, dropTarget }) {
    const finished = isFinished(ch, settings, catalog);
    const cls = ["char-row", finished ? "finished" : "", isIncluded(ch) ? "" : "excluded", dropTarget ? "drop-target" : "",
      expanded ? "expanded" : ""].filter(Boolean).join(" ");
    const done = devaDone(ch, catalog);
    return html`<tr class=${cls} data-character-id=${ch.id} draggable="true"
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
      ${COUNTERS.map((c) => html`<td class="ctr-col" data-label=${c.label}><${CounterButton} app=${app} ch=${ch} counter=${c} settings=${settings} /></td>`)}
      <td class="ode-col" data-label="오드"><button type="button" class="ode-btn" onClick=${() => app.roster.toggleEditor(ch.id, "ode")}
        title="오드 에너지 편집"><b>${odeRuns(ch, settings.ode)}회</b><small>${showNumber(odeEnergy(ch, settings.ode))}</small></button></td>
      <td class="deva-col" data-label="데바패스"><button type="button" class=${`deva-btn${catalog.length && done >= catalog.length ? " done" : ""}`}
        onClick=${() => app.roster.toggleEditor(ch.id, "deva")} title="데바패스 체크">${done}/${catalog.length}</button></td>
    </tr>`;
  }
}

function TotalsRow({ settings, catalog, shown }) {
  const t = totals(shown, settings, catalog);
  return html`<tr class="totals">
    <td></td><th scope="row" colspan="6">합계 <small>${t.characters}명${t.characters < shown.length ? ` (제외 ${shown.length - t.characters}명)` : ""}</small></th>
    ${COUNTERS.map((c) => html`<td class="ctr-col" data-total=${c.key} data-label=${c.label}>${t.remaining[c.key]}</td>`)}
    <td class="ode-col" data-total="ode" data-label="오드">${t.runs}회 <small>${showNumber(t.ode)}</small></td>
    <td class="deva-col" data-total="deva" data-label="데바패스">${t.devaLeft}</td>
  </tr>`;
}

function Characters({ app, visible, characters, settings, devaPassCatalog: catalog, editor, dropTarget, onboarding, refresh, reference, draft, fieldErrors }) {
  const shown = visibleCharacters({ characters, settings, devaPassCatalog: catalog });
  const rows = [];
  for (const ch of shown) {
    const expanded = editor.id === ch.id;
    rows.push(html`<${CharacterRow} key=${ch.id} app=${app} ch=${ch} settings=${settings} catalog=${catalog}
      expanded=${expanded} dropTarget=${dropTarget === ch.id} />`);
    if (expanded) {
      rows.push(html`<${EditorRow} key=${`edit-${ch.id}`} app=${app} ch=${ch} settings=${settings} catalog=${catalog}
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
        <thead><${HeaderRows} /></thead>
        <tbody id="characterRows">
          ${rows.length ? rows : html`<tr class="empty"><td colspan=${TABLE_COLUMNS}><span>${empty}</span></td></tr>`}
        </tbody>
        <tfoot><${TotalsRow} settings=${settings} catalog=${catalog} shown=${shown} /></tfoot>
      </table>
    </div>
  </section>`;
}

export const CharactersView = connect((s) => ({
  visible: s.ui.view === "characters",
  characters: s.doc.characters,
  settings: s.doc.settings,
  devaPassCatalog: s.doc.devaPassCatalog,
  editor: s.ui.editor,
  dropTarget: s.ui.dropTarget,
  onboarding: s.ui.onboarding,
  refresh: s.ui.refresh,
  reference: s.ui.reference,
  draft: s.doc.draft,
  fieldErrors: s.ui.fieldErrors,
}), Characters);
