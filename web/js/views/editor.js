// The editing row under a character: its name, server and class, growth values, its link to the
// official page, ode energy, deva pass checks, and the main mark, totals, order and removal. Text and number fields take effect
// when they are left or Enter is pressed, so typing never re-draws the table.
import { html, useEffect, useRef } from "./html.js";
import { isIncluded, odeEnergy, odeRuns } from "../rules/roster.js";
import { NUMBER_FIELDS, readNumber } from "../rules/input.js";
import { plainNumber, plainPower, showNumber } from "./format.js";
import { ServerOptions, ClassOptions } from "./options.js";
import { FieldError } from "./failure.js";
import { isLinked } from "../rules/plaync.js";

const GROWTH = [
  { field: "level", label: "레벨" },
  { field: "itemLevel", label: "아이템 레벨" },
  { field: "combatPower", label: "전투력", plain: plainPower, hint: "123.4K 또는 123,400" },
];
const ODE = [
  { field: "base", label: "기본 에너지" },
  { field: "charged", label: "충전 에너지" },
  { field: "largeStock", label: "큰 보관량 (개)" },
  { field: "smallStock", label: "작은 보관량 (개)" },
  { field: "defaultCost", label: "1회 소모량" },
];

// Fields take what is typed when they are left or Enter is pressed (on leaving, not on a change
// event: a field that came back from the draft holds text the player never changed since); meanwhile
// the text is the document's draft, so an exit or a reload keeps it. A refused text stays in its
// field with the message beside it.
function NumberField({ app, ch, field, label, plain = plainNumber, hint, draft, errors }) {
  const id = `editor:${field}`;
  const errorId = `err-${field}`;
  const message = errors[id];
  const commit = (e) => {
    // Passing through a field leaves the stored value alone, even one the rule would not take now.
    if (!(field in draft) && e.currentTarget.value === plain(ch[field])) return;
    const read = readNumber(e.currentTarget.value, NUMBER_FIELDS[field], label);
    if (!read.ok) {
      app.fields.report(id, read.message);
      return;
    }
    // The field shows the stored value in its own form ("123400" becomes "123.4K").
    e.currentTarget.value = read.value === undefined ? "" : plain(read.value);
    app.fields.report(id, app.actions.setFields(ch.id, { [field]: read.value }));
    app.roster.tookEditorField(field);
  };
  return html`<label class="field"><span>${label}</span>
    <input type="text" inputmode="decimal" data-field=${field} defaultValue=${field in draft ? draft[field] : plain(ch[field])}
      placeholder=${hint ?? ""} aria-invalid=${message ? "true" : null} aria-describedby=${message ? errorId : null}
      onInput=${(e) => app.roster.typeEditor(field, e.currentTarget.value)}
      onBlur=${commit} onKeyDown=${(e) => e.key === "Enter" && e.currentTarget.blur()} />
    <${FieldError} id=${errorId} message=${message} /></label>`;
}

function OfficialLink({ app, ch, busy }) {
  const link = ch.playncLink;
  const linked = isLinked(ch);
  return html`<fieldset data-section="official" class="official"><legend>공식 정보</legend>
    ${linked ? html`<p class="link-state">연결됨: <b>${link.officialName}</b> (${link.server})
        ${link.profileUrl ? html` · <a href=${link.profileUrl} target="_blank" rel="noopener noreferrer">공식 페이지</a>` : ""}
        ${ch.lastPlayncRefreshAt ? html`<br /><small>마지막 갱신 ${new Date(ch.lastPlayncRefreshAt).toLocaleString("ko-KR")}</small>` : ""}</p>`
      : html`<p class="hint">공식 정보실과 연결하면 레벨·아이템 레벨·전투력을 불러옵니다.</p>`}
    <button type="button" class="link-open" disabled=${busy} onClick=${() => app.lookup.openLink(ch.id)}>${linked ? "다시 연결" : "공식 정보 찾기"}</button>
    ${linked ? html`<button type="button" class="link-refresh" disabled=${busy} onClick=${() => app.lookup.refresh([ch.id])}>지금 갱신</button>` : ""}
  </fieldset>`;
}

// `draft`: the fields' untaken text (the document's draft), `errors`: the page's field messages.
export function EditorRow({ app, ch, settings, catalog, width, editor, refreshing, reference, draft, errors }) {
  const ref = useRef(null);
  const pass = ch.weekly?.devaPass ?? {};
  const section = editor.focus || "basic";
  useEffect(() => {
    const target = ref.current?.querySelector(`[data-section="${section}"] input, [data-section="${section}"] select`);
    target?.focus({ preventScroll: false });
    // Only when the row opens or the focus target changes.
  }, [ch.id, section]);
  const text = (field, label, options) => {
    const id = `editor:${field}`;
    const message = errors[id];
    const commit = (e) => {
      if (!options && !(field in draft) && e.currentTarget.value === (ch[field] ?? "")) return;
      const problem = app.actions.setFields(ch.id, { [field]: e.currentTarget.value });
      app.fields.report(id, problem);
      if (!problem) app.roster.tookEditorField(field);
    };
    const invalid = message ? { "aria-invalid": "true", "aria-describedby": `err-${field}` } : {};
    if (options) {
      return html`<label class="field"><span>${label}</span>
        <select data-field=${field} value=${ch[field] ?? ""} onChange=${commit} ...${invalid}>${options}</select>
        <${FieldError} id=${`err-${field}`} message=${message} /></label>`;
    }
    return html`<label class="field"><span>${label}</span>
      <input type="text" data-field=${field} defaultValue=${field in draft ? draft[field] : ch[field] ?? ""} onBlur=${commit}
        onInput=${(e) => app.roster.typeEditor(field, e.currentTarget.value)} ...${invalid}
        onKeyDown=${(e) => e.key === "Enter" && e.currentTarget.blur()} />
      <${FieldError} id=${`err-${field}`} message=${message} /></label>`;
  };
  return html`<tr class="editor-row" data-editor-for=${ch.id}>
    <td colspan=${width}>
      <div class="editor" ref=${ref} onKeyDown=${(e) => e.key === "Escape" && app.roster.toggleEditor(ch.id)}>
        <fieldset data-section="basic"><legend>기본</legend>
          ${text("name", "이름")}
          ${text("server", "서버", html`<${ServerOptions} reference=${reference} current=${ch.server} />`)}
          ${text("job", "직업", html`<${ClassOptions} reference=${reference} current=${ch.job} />`)}
        </fieldset>
        <fieldset data-section="growth"><legend>성장</legend>
          ${GROWTH.map((g) => html`<${NumberField} key=${g.field} app=${app} ch=${ch} draft=${draft} errors=${errors} ...${g} />`)}
        </fieldset>
        <${OfficialLink} app=${app} ch=${ch} busy=${refreshing} />
        <fieldset data-section="ode"><legend>오드 에너지 <small>합계 ${showNumber(odeEnergy(ch, settings.ode))} · ${odeRuns(ch, settings.ode)}회</small></legend>
          ${ODE.map((g) => html`<${NumberField} key=${g.field} app=${app} ch=${ch} draft=${draft} errors=${errors} ...${g} />`)}
        </fieldset>
        <fieldset data-section="deva" class="deva-checks"><legend>데바패스</legend>
          ${catalog.length === 0 ? html`<p class="hint">설정에서 데바패스 항목을 추가하세요.</p>` : ""}
          ${catalog.map((e) => html`<label class="check" key=${e.id}><input type="checkbox" data-deva-entry=${e.id}
            checked=${pass[e.id] === true} onChange=${() => app.actions.toggleDeva(ch.id, e.id)} /> ${e.name}</label>`)}
        </fieldset>
        <fieldset data-section="options" class="editor-actions"><legend>관리</legend>
          <button type="button" disabled=${ch.main === true} onClick=${() => app.actions.setMain(ch.id)}>
            ${ch.main === true ? "★ 대표 캐릭터" : "대표로 지정"}</button>
          <label class="check"><input type="checkbox" data-field="excludeFromTotals" checked=${!isIncluded(ch)}
            onChange=${(e) => app.actions.setFields(ch.id, { excludeFromTotals: e.currentTarget.checked ? true : undefined })} /> 합계에서 제외</label>
          <button type="button" onClick=${() => app.actions.moveBy(ch.id, -1)}>위로</button>
          <button type="button" onClick=${() => app.actions.moveBy(ch.id, 1)}>아래로</button>
          <button type="button" class="danger" onClick=${() => app.roster.removeCharacter(ch.id)}>삭제</button>
          <button type="button" onClick=${() => app.roster.toggleEditor(ch.id)}>닫기</button>
        </fieldset>
      </div>
    </td></tr>`;
}
