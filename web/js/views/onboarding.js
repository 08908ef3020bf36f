// Entering characters: rows of name, server and class, a main-character choice, rows added up to
// the cap. Opens by itself while the roster is empty. Typed values live in the row records
// (the `onboarding` slice of the page state) and reach the document only through "캐릭터 저장".
import { html } from "./html.js";
import { pure } from "./connect.js";
import { MAX_CHARACTERS, CAP_MESSAGE } from "../rules/roster.js";
import { ServerOptions, ClassOptions } from "./options.js";

function Row({ app, row, index, mainColumn, mainKey, reference }) {
  const set = (field) => (e) => app.roster.typeOnboardingRow(row.key, field, e.currentTarget.value);
  return html`<tr data-row-key=${row.key}>
    <td class="num">${index + 1}</td>
    <td><input type="text" class="ob-name" aria-label=${`${index + 1}번 캐릭터 이름`}
      defaultValue=${row.name} onInput=${set("name")} /></td>
    <td><select class="ob-server" aria-label=${`${index + 1}번 서버`} value=${row.server} onChange=${set("server")}>
      <${ServerOptions} reference=${reference} current=${row.server} /></select></td>
    <td><select class="ob-job" aria-label=${`${index + 1}번 직업`} value=${row.job} onChange=${set("job")}>
      <${ClassOptions} reference=${reference} current=${row.job} /></select></td>
    ${mainColumn ? html`<td class="main-col"><input type="radio" name="onboardingMain" class="ob-main"
      aria-label=${`${index + 1}번을 대표 캐릭터로`} checked=${mainKey === row.key}
      onChange=${() => app.roster.chooseOnboardingMain(row.key)} /></td>` : ""}
    <td><button type="button" class="icon" aria-label=${`${index + 1}번 줄 지우기`} title="줄 지우기"
      onClick=${() => app.roster.removeOnboardingRow(row.key)}>✕</button></td>
  </tr>`;
}

export const OnboardingPanel = pure(({ app, characters, onboarding: ob, reference }) => {
  const existing = characters.length;
  const room = Math.max(0, MAX_CHARACTERS - existing);
  const canAddRow = existing + ob.rows.length < MAX_CHARACTERS;
  return html`<section class="panel onboarding" id="onboardingPanel" hidden=${!ob.open} aria-labelledby="onboardingTitle">
    <h2 id="onboardingTitle">${existing === 0 ? "캐릭터 등록" : "캐릭터 추가"}</h2>
    <p class="hint">캐릭터 이름, 서버, 직업을 적고 대표 캐릭터를 고르세요. 캐릭터는 모두 ${MAX_CHARACTERS}명까지 저장되며,
      지금 ${existing}명이 있어 ${room}명을 더 추가할 수 있습니다. 이름이 빈 줄은 저장하지 않습니다.</p>
    <div class="table-wrap">
      <table class="onboarding-table">
        <thead><tr><th>#</th><th>이름</th><th>서버</th><th>직업</th>${ob.mainColumn ? html`<th>대표</th>` : ""}<th></th></tr></thead>
        <tbody id="onboardingCharacterRows">
          ${ob.rows.map((row, i) => html`<${Row} key=${row.key} app=${app} row=${row} index=${i} mainColumn=${ob.mainColumn}
            mainKey=${ob.mainKey} reference=${reference} />`)}
        </tbody>
      </table>
    </div>
    <div class="actions">
      <button type="button" onClick=${() => app.roster.addOnboardingRow()} aria-disabled=${!canAddRow}
        title=${canAddRow ? "줄 추가" : CAP_MESSAGE}>줄 추가</button>
      <button type="button" class="primary" id="onboardingSave" onClick=${() => app.roster.commitOnboarding()}>캐릭터 저장</button>
      ${existing > 0 ? html`<button type="button" onClick=${() => app.roster.closeOnboarding()}>닫기</button>` : ""}
    </div>
    ${ob.error ? html`<p class="error" role="alert" id="onboardingError">${ob.error}</p>` : ""}
  </section>`;
});
