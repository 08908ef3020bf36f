// Settings: the weekly reset rule, the weekly limits, the ode energy amounts, and the deva pass
// catalogue. The catalogue rows are drawn by deva_catalog.js, outside the renderer, so rows moved
// by drag (or by a script) are read back from the page as they stand.
import { html, Component } from "./html.js";
import { connect } from "./connect.js";
import { COUNTERS, DEFAULT_LIMITS, DEFAULT_ODE } from "../rules/roster.js";
import { WEEKDAY_NAMES, describeRule, normalizeRule } from "../rules/week.js";
import { num } from "../json.js";
import { BackupsPanel, FilePanel, DataPanel } from "./backups.js";

const OFFSETS = [
  { value: 540, label: "한국 시간 (UTC+9)" },
  { value: 480, label: "UTC+8" },
  { value: 0, label: "UTC" },
];

function NumberSetting({ label, value, onCommit, min = 0, max = 9999, hint }) {
  return html`<label class="field"><span>${label}</span>
    <input type="number" min=${min} max=${max} step="1" defaultValue=${String(value)}
      onChange=${(e) => {
        const n = Number(e.currentTarget.value);
        if (Number.isInteger(n) && n >= min && n <= max) onCommit(n);
        else e.currentTarget.value = String(value);
      }} />${hint ? html`<small>${hint}</small>` : ""}</label>`;
}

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
      <th>항목 이름</th><th></th></tr></thead><tbody id="devaPassCatalogRows"></tbody></table>`;
  }
}

// Settings: the weekly reset rule, the weekly limits, the ode energy amounts, the deva pass
// catalogue, and the document's backups, files and location.
function Settings({ app, visible, settings: s, backups }) {
  const rule = normalizeRule({
    weekday: num(s.weeklyReset.weekday), hour: num(s.weeklyReset.hour), minute: num(s.weeklyReset.minute),
    utcOffsetMinutes: num(s.weeklyReset.utcOffsetMinutes),
  });
  const pad = (n) => String(n).padStart(2, "0");
  return html`<section id="view-settings" class="view settings" hidden=${!visible} aria-label="설정">
    <h2>설정</h2>
    <div class="settings-grid">
      <section class="panel" aria-labelledby="setResetTitle">
        <h3 id="setResetTitle">주간 초기화</h3>
        <p class="hint">지금 규칙: ${describeRule(rule)}. 이 시각이 지나면 모든 캐릭터의 주간 기록이 저절로 0이 됩니다.</p>
        <label class="field"><span>요일</span>
          <select id="resetWeekday" value=${String(rule.weekday)} onChange=${(e) => app.actions.setResetRule({ weekday: Number(e.currentTarget.value) })}>
            ${WEEKDAY_NAMES.map((n, i) => html`<option value=${String(i)}>${n}</option>`)}</select></label>
        <label class="field"><span>시각</span>
          <input type="time" id="resetTime" value=${`${pad(rule.hour)}:${pad(rule.minute)}`} required onChange=${(e) => {
            const [h, m] = e.currentTarget.value.split(":").map(Number);
            if (Number.isInteger(h) && Number.isInteger(m)) app.actions.setResetRule({ hour: h, minute: m });
          }} /></label>
        <label class="field"><span>기준 시간대</span>
          <select value=${String(rule.utcOffsetMinutes)} onChange=${(e) => app.actions.setResetRule({ utcOffsetMinutes: Number(e.currentTarget.value) })}>
            ${OFFSETS.some((o) => o.value === rule.utcOffsetMinutes) ? "" : html`<option value=${String(rule.utcOffsetMinutes)}>UTC${rule.utcOffsetMinutes >= 0 ? "+" : ""}${rule.utcOffsetMinutes / 60}</option>`}
            ${OFFSETS.map((o) => html`<option value=${String(o.value)}>${o.label}</option>`)}</select></label>
      </section>
      <section class="panel" aria-labelledby="setLimitTitle">
        <h3 id="setLimitTitle">주간 횟수 한도</h3>
        <p class="hint">게임의 주간 입장 횟수가 바뀌면 여기서 고칩니다. 0이면 그 칸을 세지 않습니다.</p>
        <div class="field-grid">
          ${COUNTERS.map((c) => html`<${NumberSetting} key=${c.key} label=${c.label} max=${99}
            value=${num(s.limits[c.key], DEFAULT_LIMITS[c.key])} onCommit=${(n) => app.actions.setLimits({ [c.key]: n })} />`)}
        </div>
      </section>
      <section class="panel" aria-labelledby="setOdeTitle">
        <h3 id="setOdeTitle">오드 에너지</h3>
        <p class="hint">큰·작은 보관량 한 개의 에너지 양과, 새 캐릭터에 처음 넣을 1회 소모량입니다.</p>
        <div class="field-grid">
          <${NumberSetting} label="큰 보관량 1개" max=${100000} value=${num(s.ode.largeAmount, DEFAULT_ODE.largeAmount)} onCommit=${(n) => app.actions.setOde({ largeAmount: n })} />
          <${NumberSetting} label="작은 보관량 1개" max=${100000} value=${num(s.ode.smallAmount, DEFAULT_ODE.smallAmount)} onCommit=${(n) => app.actions.setOde({ smallAmount: n })} />
          <${NumberSetting} label="새 캐릭터 1회 소모량" min=${1} max=${100000} value=${num(s.ode.defaultCost, DEFAULT_ODE.defaultCost)} onCommit=${(n) => app.actions.setOde({ defaultCost: n })} />
        </div>
      </section>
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
      <${BackupsPanel} app=${app} backups=${backups} />
    </div>
  </section>`;
}

export const SettingsView = connect((s) => ({
  visible: s.ui.view === "settings",
  settings: s.doc.settings,
  backups: s.ui.backups,
}), Settings);
