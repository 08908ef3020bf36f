// Settings: the weekly reset rule, the weekly limits, the ode energy amounts, the player's own
// tasks, the table's columns and the theme, and the deva pass catalogue. The catalogue rows are
// drawn by deva_catalog.js, outside the renderer, so rows moved by drag (or by a script) are read
// back from the page as they stand.
import { html, Component } from "./html.js";
import { connect } from "./connect.js";
import { COUNTERS, DEFAULT_LIMITS, DEFAULT_ODE } from "../rules/roster.js";
import { WEEKDAY_NAMES, describeRule, normalizeRule } from "../rules/week.js";
import { num } from "../json.js";
import { BackupsPanel, FilePanel, DataPanel, SpacePanel } from "./backups.js";
import { NumberSetting, TimeSetting } from "./setting_fields.js";
import { OwnTasksPanel, rosterNames } from "./own_tasks.js";
import { BUILTIN_COLUMNS } from "../rules/board.js";
import { THEMES } from "../controllers/appearance.js";

const OFFSETS = [
  { value: 540, label: "한국 시간 (UTC+9)" },
  { value: 480, label: "UTC+8" },
  { value: 0, label: "UTC" },
];

// Holds the catalogue's table body; the renderer never redraws what is inside it.
class CatalogIsland extends Component {
  shouldComponentUpdate() {
    return false;
  }
  componentDidMount() {
    this.props.app.devaCatalog.mount(this.base.querySelector("#devaPassCatalogRows"));
  }
  render() {
    return html`<table class="deva-table"><thead><tr><th class="handle-col"><span class="sr-only">순서</span></th>
      <th>항목 이름</th><th><span class="sr-only">지우기</span></th></tr></thead><tbody id="devaPassCatalogRows"></tbody></table>`;
  }
}

// The theme, and the built-in columns the table shows.
function LookPanel({ app, theme, hidden }) {
  const hiddenSet = new Set(Array.isArray(hidden) ? hidden : []);
  return html`<section class="panel" id="lookPanel" aria-labelledby="setLookTitle">
    <h3 id="setLookTitle">화면</h3>
    <fieldset class="plain" id="themeChoice"><legend>테마</legend>
      ${THEMES.map((t) => html`<label class="check"><input type="radio" name="theme" value=${t.id} checked=${theme === t.id}
        onChange=${() => app.actions.setTheme(t.id)} /> ${t.label}</label>`)}
    </fieldset>
    <fieldset class="plain" id="columnChoice"><legend>캐릭터 표에 보일 칸</legend>
      <p class="hint">하지 않는 콘텐츠의 칸은 숨길 수 있습니다. 숨긴 칸은 완료 여부와 지난 주 기록에서도 빠지고, 기록은 그대로 남습니다.</p>
      <div class="column-choices">${BUILTIN_COLUMNS.map((c) => html`<label class="check"><input type="checkbox" data-column=${c.key}
        checked=${!hiddenSet.has(c.key)} onChange=${(e) => app.actions.setColumnHidden(c.key, !e.currentTarget.checked)} /> ${c.label}</label>`)}</div>
    </fieldset>
  </section>`;
}

// Settings: the weekly reset rule, the weekly limits, the ode energy amounts, own tasks, the
// theme and columns, the deva pass catalogue, and the document's backups, files and location.
function Settings({ app, visible, settings: s, ownTasks, characters, backups, fieldErrors: errors }) {
  const rule = normalizeRule({
    weekday: num(s.weeklyReset.weekday), hour: num(s.weeklyReset.hour), minute: num(s.weeklyReset.minute),
    utcOffsetMinutes: num(s.weeklyReset.utcOffsetMinutes),
  });
  return html`<section id="view-settings" class="view settings" hidden=${!visible} aria-label="설정">
    <h2>설정</h2>
    <div class="settings-grid">
      <section class="panel" aria-labelledby="setResetTitle">
        <h3 id="setResetTitle">주간 초기화</h3>
        <p class="hint">지금 규칙: ${describeRule(rule)}. 이 시각이 지나면 모든 캐릭터의 주간 기록이 저절로 0이 됩니다.</p>
        <label class="field"><span>요일</span>
          <select id="resetWeekday" value=${String(rule.weekday)} onChange=${(e) => app.actions.setResetRule({ weekday: Number(e.currentTarget.value) })}>
            ${WEEKDAY_NAMES.map((n, i) => html`<option value=${String(i)}>${n}</option>`)}</select></label>
        <${TimeSetting} app=${app} id="resetTime" label="시각 (24시간제)" value=${rule} errors=${errors}
          onCommit=${(time) => app.actions.setResetRule(time)} />
        <label class="field"><span>기준 시간대</span>
          <select value=${String(rule.utcOffsetMinutes)} onChange=${(e) => app.actions.setResetRule({ utcOffsetMinutes: Number(e.currentTarget.value) })}>
            ${OFFSETS.some((o) => o.value === rule.utcOffsetMinutes) ? "" : html`<option value=${String(rule.utcOffsetMinutes)}>UTC${rule.utcOffsetMinutes >= 0 ? "+" : ""}${rule.utcOffsetMinutes / 60}</option>`}
            ${OFFSETS.map((o) => html`<option value=${String(o.value)}>${o.label}</option>`)}</select></label>
      </section>
      <section class="panel" aria-labelledby="setLimitTitle">
        <h3 id="setLimitTitle">주간 횟수 한도</h3>
        <p class="hint">게임의 주간 입장 횟수가 바뀌면 여기서 고칩니다. 0이면 그 칸을 세지 않습니다.</p>
        <div class="field-grid">
          ${COUNTERS.map((c) => html`<${NumberSetting} key=${c.key} app=${app} id=${`limit-${c.key}`} label=${c.label} kind="limit"
            empty=${DEFAULT_LIMITS[c.key]} errors=${errors} hint=${`비우면 기본값 ${DEFAULT_LIMITS[c.key]}`}
            value=${num(s.limits[c.key], DEFAULT_LIMITS[c.key])} onCommit=${(n) => app.actions.setLimits({ [c.key]: n })} />`)}
        </div>
      </section>
      <section class="panel" aria-labelledby="setOdeTitle">
        <h3 id="setOdeTitle">오드 에너지</h3>
        <p class="hint">큰·작은 보관량 한 개의 에너지 양과, 새 캐릭터에 처음 넣을 1회 소모량입니다.</p>
        <div class="field-grid">
          <${NumberSetting} app=${app} id="odeLarge" label="큰 보관량 1개" kind="odeAmount" empty=${DEFAULT_ODE.largeAmount} errors=${errors}
            value=${num(s.ode.largeAmount, DEFAULT_ODE.largeAmount)} onCommit=${(n) => app.actions.setOde({ largeAmount: n })} />
          <${NumberSetting} app=${app} id="odeSmall" label="작은 보관량 1개" kind="odeAmount" empty=${DEFAULT_ODE.smallAmount} errors=${errors}
            value=${num(s.ode.smallAmount, DEFAULT_ODE.smallAmount)} onCommit=${(n) => app.actions.setOde({ smallAmount: n })} />
          <${NumberSetting} app=${app} id="odeCost" label="새 캐릭터 1회 소모량" kind="defaultCost" empty=${DEFAULT_ODE.defaultCost} errors=${errors}
            value=${num(s.ode.defaultCost, DEFAULT_ODE.defaultCost)} onCommit=${(n) => app.actions.setOde({ defaultCost: n })} />
        </div>
      </section>
      <${OwnTasksPanel} app=${app} ownTasks=${ownTasks} characters=${characters} errors=${errors} />
      <${LookPanel} app=${app} theme=${s.theme} hidden=${s.view.hiddenColumns} />
      <section class="panel deva-panel" aria-labelledby="setDevaTitle">
        <h3 id="setDevaTitle">데바패스 목록</h3>
        <p class="hint">모든 캐릭터가 매주 체크하는 항목입니다. 손잡이(⠿)를 끌어 순서를 바꾸고, 이름을 고치거나 지울 수 있습니다.</p>
        <${CatalogIsland} app=${app} />
        <form class="inline-form" onSubmit=${(e) => {
          e.preventDefault();
          const input = e.currentTarget.elements.namedItem("devaNew");
          if (input.value.trim()) app.actions.addDevaEntry(input.value);
          input.value = "";
        }}><input type="text" name="devaNew" id="devaNewName" placeholder="새 항목 이름" maxlength="40" aria-label="새 데바패스 항목 이름" />
          <button type="submit">항목 추가</button></form>
      </section>
      <${FilePanel} app=${app} backups=${backups} />
      <${DataPanel} backups=${backups} />
      <${SpacePanel} app=${app} backups=${backups} />
      <${BackupsPanel} app=${app} backups=${backups} />
    </div>
  </section>`;
}

export const SettingsView = connect((s) => ({
  visible: s.ui.view === "settings",
  settings: s.doc.settings,
  ownTasks: s.doc.ownTasks,
  characters: rosterNames(s.doc.characters),
  backups: s.ui.backups,
  fieldErrors: s.ui.fieldErrors,
}), Settings, { idleWhileHidden: true });
