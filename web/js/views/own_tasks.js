// The player's own tasks in settings ("내 숙제"): one card per task with its name, kind, limit,
// reset and the characters it applies to, moved up and down or removed; and a form that adds one.
// Text and number fields take effect when they are left or Enter is pressed.
import { html } from "./html.js";
import { TASK_KINDS, TASK_RESETS, MAX_TASKS, readTask, usableTasks } from "../rules/board.js";
import { FieldError } from "./failure.js";
import { NumberSetting, TimeSetting } from "./setting_fields.js";

// The characters' ids and names, the same array while none of them changed, so that counting in
// the table does not draw settings again.
let names = Object.freeze([]);
export function rosterNames(characters) {
  const usable = characters.filter((c) => c && typeof c.id === "string");
  if (usable.length !== names.length || usable.some((c, i) => c.id !== names[i].id || c.name !== names[i].name)) {
    names = Object.freeze(usable.map((c) => Object.freeze({ id: c.id, name: c.name })));
  }
  return names;
}

function NameField({ app, task, errors }) {
  const key = `settings:task-name-${task.id}`;
  const id = `task-name-${task.id}`;
  const message = errors[key];
  return html`<label class="field task-name"><span>이름</span>
    <input type="text" id=${id} defaultValue=${task.name} key=${task.name} maxlength="60"
      aria-invalid=${message ? "true" : null} aria-describedby=${message ? `err-${id}` : null}
      onKeyDown=${(e) => e.key === "Enter" && e.currentTarget.blur()}
      onChange=${(e) => app.fields.report(key, app.actions.setTask(task.id, { name: e.currentTarget.value }))} />
    <${FieldError} id=${`err-${id}`} message=${message} /></label>`;
}

function Choice({ id, label, value, options, onChange }) {
  return html`<label class="field"><span>${label}</span>
    <select id=${id} value=${value} onChange=${(e) => onChange(e.currentTarget.value)}>
      ${options.map((o) => html`<option value=${o.id}>${o.label}</option>`)}</select></label>`;
}

// All characters, or the ones ticked; ticking none leaves the task on no character.
function AppliesTo({ app, task, characters }) {
  const chosen = task.appliesTo;
  const set = (ids) => app.actions.setTask(task.id, { appliesTo: ids });
  const toggle = (id, on) => set(characters.filter((c) => (c.id === id ? on : chosen.has(c.id))).map((c) => c.id));
  return html`<fieldset class="task-who"><legend>적용할 캐릭터</legend>
    <label class="check"><input type="radio" name=${`who-${task.id}`} checked=${!chosen} onChange=${() => set("all")} /> 모든 캐릭터</label>
    <label class="check"><input type="radio" name=${`who-${task.id}`} checked=${!!chosen}
      onChange=${() => set(characters.map((c) => c.id))} /> 고른 캐릭터만</label>
    ${chosen ? html`<div class="task-characters">${characters.map((c) => html`<label class="check" key=${c.id}>
      <input type="checkbox" data-task-character=${c.id} checked=${chosen.has(c.id)}
        onChange=${(e) => toggle(c.id, e.currentTarget.checked)} /> ${c.name}</label>`)}</div>` : ""}
  </fieldset>`;
}

function TaskCard({ app, raw, index, count, characters, errors }) {
  const task = readTask(raw);
  const set = (fields) => app.actions.setTask(task.id, fields);
  return html`<li class="task-card" data-task-id=${task.id} aria-label=${`내 숙제: ${task.name}`}>
    <div class="task-fields">
      <${NameField} app=${app} task=${task} errors=${errors} />
      <${Choice} id=${`task-kind-${task.id}`} label="종류" value=${task.kind} options=${TASK_KINDS} onChange=${(kind) => set({ kind })} />
      ${task.kind === "count" ? html`<${NumberSetting} app=${app} id=${`task-limit-${task.id}`} label="한도" kind="taskLimit"
        value=${task.limit} errors=${errors} onCommit=${(limit) => set({ limit })} />` : ""}
      <${Choice} id=${`task-reset-${task.id}`} label="초기화" value=${task.reset} options=${TASK_RESETS} onChange=${(reset) => set({ reset })} />
      ${task.reset === "daily" ? html`<${TimeSetting} app=${app} id=${`task-time-${task.id}`} label="시각 (24시간제)" value=${task}
        errors=${errors} onCommit=${(time) => set(time)} />` : ""}
    </div>
    <${AppliesTo} app=${app} task=${task} characters=${characters} />
    <div class="task-actions">
      <button type="button" disabled=${index === 0} onClick=${() => app.actions.moveTask(task.id, -1)}
        aria-label=${`${task.name} 위로`}>위로</button>
      <button type="button" disabled=${index === count - 1} onClick=${() => app.actions.moveTask(task.id, 1)}
        aria-label=${`${task.name} 아래로`}>아래로</button>
      <button type="button" class="danger" aria-label=${`${task.name} 지우기`} onClick=${() => {
        if (window.confirm(`내 숙제 "${task.name}"을(를) 지울까요? 캐릭터별 기록도 함께 사라집니다.`)) app.actions.removeTask(task.id);
      }}>지우기</button>
    </div>
  </li>`;
}

export function OwnTasksPanel({ app, ownTasks, characters, errors }) {
  const tasks = usableTasks(ownTasks);
  const addError = errors["settings:task-new"];
  return html`<section class="panel tasks-panel" id="ownTasksPanel" aria-labelledby="setTasksTitle">
    <h3 id="setTasksTitle">내 숙제</h3>
    <p class="hint">게임에 새 콘텐츠나 날마다 하는 일이 생기면 직접 만들어 캐릭터 표에서 셉니다. 횟수는 한도까지 세고, 체크는 한 번으로 끝납니다.</p>
    ${tasks.length ? html`<ol class="task-list">${tasks.map((t, i) => html`<${TaskCard} key=${t.id} app=${app} raw=${t} index=${i}
      count=${tasks.length} characters=${characters} errors=${errors} />`)}</ol>` : html`<p class="hint">아직 만든 숙제가 없습니다.</p>`}
    <form class="inline-form" onSubmit=${(e) => {
      e.preventDefault();
      const input = e.currentTarget.elements.namedItem("taskNew");
      const problem = app.actions.addTask(input.value);
      app.fields.report("settings:task-new", problem);
      if (!problem) input.value = "";
    }}><input type="text" name="taskNew" id="taskNewName" placeholder="새 숙제 이름" aria-label="새 숙제 이름"
        aria-invalid=${addError ? "true" : null} aria-describedby=${addError ? "err-task-new" : null} disabled=${tasks.length >= MAX_TASKS} />
      <button type="submit" id="taskAdd" disabled=${tasks.length >= MAX_TASKS}>숙제 추가</button></form>
    <${FieldError} id="err-task-new" message=${addError} />
  </section>`;
}
