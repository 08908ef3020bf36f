// Settings: the weekly reset rule, the weekly limits, the ode energy amounts, and the deva pass
// catalogue. The catalogue rows are drawn by deva_catalog.js, outside the renderer, so rows moved
// by drag (or by a script) are read back from the page as they stand.
import { html, Component } from "./html.js";
import { connect } from "./connect.js";
import { COUNTERS, DEFAULT_LIMITS, DEFAULT_ODE } from "../rules/roster.js";
import { WEEKDAY_NAMES, describeRule, normalizeRule } from "../rules/week.js";
import { num } from "../json.js";
import { BackupsPanel, FilePanel, DataPanel, SpacePanel } from "./backups.js";
import { NUMBER_FIELDS, readNumber } from "../rules/input.js";
import { FieldError } from "./failure.js";

const OFFSETS = [
  { value: 540, label: "한국 시간 (UTC+9)" },
  { value: 480, label: "UTC+8" },
  { value: 0, label: "UTC" },
];

// A number setting: taken when it is left or Enter is pressed, by the rule of its `kind`
// (rules/input.js). A refused text stays with its message beside it; an empty field takes the
// documented default `empty`.
function NumberSetting({ app, id, label, kind, value, empty, onCommit, hint, errors }) {
  const key = `settings:${id}`;
  const message = errors[key];
  const spec = { ...NUMBER_FIELDS[kind], empty };
  return html`<label class="field"><span>${label}</span>
    <input type="text" inputmode="numeric" id=${id} defaultValue=${String(value)}
      aria-invalid=${message ? "true" : null} aria-describedby=${message ? `err-${id}` : null}
      onKeyDown=${(e) => e.key === "Enter" && e.currentTarget.blur()}
      onChange=${(e) => {
        const read = readNumber(e.currentTarget.value, spec, label);
        app.fields.report(key, read.ok ? "" : read.message);
        if (!read.ok) return;
        e.currentTarget.value = String(read.value);
        onCommit(read.value);
      }} />${hint ? html`<small>${hint}</small>` : ""}<${FieldError} id=${`err-${id}`} message=${message} /></label>`;
}

// The reset time as 24-hour "HH:MM", whatever the system's clock format.
function readTime(text) {
  const m = /^\s*(\d{1,2})\s*[:시.]\s*(\d{1,2})\s*분?\s*$/.exec(text);
  const hour = m && readNumber(m[1], NUMBER_FIELDS.hour);
  const minute = m && readNumber(m[2], NUMBER_FIELDS.minute);
  if (!hour?.ok || !minute?.ok) return { ok: false, message: "시각: 00:00부터 23:59까지 24시간제로 적으세요 (예: 05:00, 21:30)." };
  return { ok: true, value: { hour: hour.value, minute: minute.value } };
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
      <th>항목 이름</th><th><span class="sr-only">지우기</span></th></tr></thead><tbody id="devaPassCatalogRows"></tbody></table>`;
  }
}

// Settings: the weekly reset rule, the weekly limits, the ode energy amounts, the deva pass
// catalogue, and the document's backups, files and location.
function Settings({ app, visible, settings: s, backups, fieldErrors: errors }) {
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
        <label class="field"><span>시각 (24시간제)</span>
          <input type="text" id="resetTime" inputmode="numeric" defaultValue=${`${pad(rule.hour)}:${pad(rule.minute)}`}
            key=${`${rule.hour}:${rule.minute}`} placeholder="05:00" aria-invalid=${errors["settings:resetTime"] ? "true" : null}
            aria-describedby=${errors["settings:resetTime"] ? "err-resetTime" : null}
            onKeyDown=${(e) => e.key === "Enter" && e.currentTarget.blur()}
            onChange=${(e) => {
              const read = readTime(e.currentTarget.value);
              app.fields.report("settings:resetTime", read.ok ? "" : read.message);
              if (!read.ok) return;
              e.currentTarget.value = `${pad(read.value.hour)}:${pad(read.value.minute)}`;
              app.actions.setResetRule(read.value);
            }} /><${FieldError} id="err-resetTime" message=${errors["settings:resetTime"]} /></label>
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
  backups: s.ui.backups,
  fieldErrors: s.ui.fieldErrors,
}), Settings);
