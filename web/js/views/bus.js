// The bus view: ten carry runs the player sells or joins. The list on the left, the selected
// run's details on the right (stacked on narrow windows).
import { html } from "./html.js";
import { connect } from "./connect.js";
import { BUS_RUNS } from "../rules/roster.js";

export const BUS_CONTENTS = ["원정", "초월", "성역 1", "성역 2", "성역 3", "회랑 하층", "회랑 중층", "기타"];
export const BUS_ROLES = [
  { value: "sell", label: "판매" },
  { value: "join", label: "참여" },
];
export const BUS_STATUSES = [
  { value: "open", label: "모집 중" },
  { value: "full", label: "확정" },
  { value: "done", label: "완료" },
];

const labelOf = (list, value) => list.find((x) => x.value === value)?.label ?? "";

function RunItem({ run, index, selected, app, characters }) {
  const empty = !run.title && !run.characterId && !run.schedule;
  const ch = characters.find((c) => c.id === run.characterId);
  return html`<li>
    <button type="button" class=${`bus-run${selected ? " selected" : ""}${empty ? " empty" : ""}`} aria-pressed=${selected}
      data-bus-index=${index} onClick=${() => app.nav.selectBus(index)}>
      <span class="bus-no">${index + 1}</span>
      <span class="bus-title">${empty ? "빈 칸" : run.title || "내용 미정"}</span>
      ${empty ? "" : html`<span class=${`badge ${run.role}`}>${labelOf(BUS_ROLES, run.role)}</span>
        <span class="bus-meta">${[ch?.name, run.schedule].filter(Boolean).join(" · ")}</span>
        <span class=${`badge status-${run.status}`}>${labelOf(BUS_STATUSES, run.status)}</span>`}
    </button></li>`;
}

function RunDetails({ run, index, app, characters }) {
  const set = (field) => (e) => app.actions.setBusRun(index, { [field]: e.currentTarget.value });
  const enter = (e) => e.key === "Enter" && e.currentTarget.blur();
  return html`<form class="bus-details panel" key=${`bus-${index}`} onSubmit=${(e) => e.preventDefault()}
    aria-label=${`버스 ${index + 1}번 칸`}>
    <h3>버스 ${index + 1}번</h3>
    <label class="field"><span>내용</span>
      <input type="text" list="busContentList" defaultValue=${run.title} maxlength="40" onChange=${set("title")} onKeyDown=${enter} /></label>
    <datalist id="busContentList">${BUS_CONTENTS.map((c) => html`<option value=${c} />`)}</datalist>
    <fieldset class="radio-row"><legend>구분</legend>
      ${BUS_ROLES.map((r) => html`<label class="check"><input type="radio" name=${`busRole${index}`} value=${r.value}
        checked=${run.role === r.value} onChange=${set("role")} /> ${r.label}</label>`)}
    </fieldset>
    <label class="field"><span>캐릭터</span>
      <select value=${run.characterId} onChange=${set("characterId")}>
        <option value="">선택 안 함</option>
        ${characters.map((c) => html`<option value=${c.id}>${c.name} (${c.server})</option>`)}
      </select></label>
    <label class="field"><span>일정</span>
      <input type="text" defaultValue=${run.schedule} placeholder="예: 토 21:00" maxlength="40" onChange=${set("schedule")} onKeyDown=${enter} /></label>
    <label class="field"><span>가격 (키나)</span>
      <input type="text" inputmode="numeric" defaultValue=${run.price} maxlength="20" onChange=${set("price")} onKeyDown=${enter} /></label>
    <label class="field"><span>상태</span>
      <select value=${run.status} onChange=${set("status")}>
        ${BUS_STATUSES.map((s) => html`<option value=${s.value}>${s.label}</option>`)}
      </select></label>
    <label class="field wide"><span>메모</span>
      <textarea rows="3" maxlength="400" defaultValue=${run.note} onChange=${set("note")}></textarea></label>
    <div class="actions"><button type="button" class="danger" onClick=${() => app.actions.clearBusRun(index)}>칸 비우기</button></div>
  </form>`;
}

function Bus({ app, visible, busRuns, characters, selected }) {
  const runs = busRuns.slice(0, BUS_RUNS);
  const index = Math.min(selected, runs.length - 1);
  return html`<section id="view-bus" class="view" hidden=${!visible} aria-label="버스">
    <h2>버스</h2>
    <div class="bus-layout">
      <ol class="bus-list" data-bus-runs=${String(runs.length)} aria-label="버스 목록">
        ${runs.map((run, i) => html`<${RunItem} key=${run.id || i} run=${run} index=${i} selected=${i === index} app=${app} characters=${characters} />`)}
      </ol>
      <${RunDetails} key=${`${index}:${runs[index].id}`} run=${runs[index]} index=${index} app=${app} characters=${characters} />
    </div>
  </section>`;
}

export const BusView = connect((s) => ({
  visible: s.ui.view === "bus",
  busRuns: s.doc.busRuns,
  characters: s.doc.characters,
  selected: s.ui.busSelected,
}), Bus, { idleWhileHidden: true });
