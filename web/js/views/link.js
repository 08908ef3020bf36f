// Linking a character to its official page: a search by name and server (and, when given, class),
// the verified candidates with their values and official page, and the one the user picks.
import { html } from "./html.js";
import { Modal } from "./modal.js";
import { ServerOptions, ClassOptions } from "./options.js";
import { Elapsed } from "./elapsed.js";
import { showNumber } from "./format.js";

function Candidates({ app, results }) {
  return html`<table class="candidates" id="linkResults">
    <thead><tr><th>이름</th><th>서버</th><th>직업</th><th class="num">레벨</th><th class="num">아이템 레벨</th>
      <th class="num">전투력</th><th>검증</th><th>공식 페이지</th><th></th></tr></thead>
    <tbody>${results.map((r, i) => html`<tr key=${r.profileUrl || i} data-candidate=${i}>
      <th scope="row">${r.name}</th><td>${r.server}${r.raceName ? html` <small>${r.raceName}</small>` : ""}</td>
      <td>${r.job}</td><td class="num">${showNumber(r.level)}</td><td class="num">${showNumber(r.itemLevel)}</td>
      <td class="num">${showNumber(r.combatPower)}</td>
      <td>${r.verified === true ? html`<span class="verified" title=${(r.verifiedFields ?? []).join(", ")}>✓ 공식 검증</span>` : html`<span class="unverified">검증 안 됨</span>`}</td>
      <td>${r.profileUrl ? html`<a href=${r.profileUrl} target="_blank" rel="noopener noreferrer">열기</a>` : ""}</td>
      <td><button type="button" class="primary link-choose" disabled=${r.verified !== true}
        onClick=${() => app.lookup.choose(r)}>이 캐릭터로 연결</button></td>
    </tr>`)}</tbody></table>`;
}

export function LinkDialog({ app, ui, reference }) {
  const link = ui.link;
  const q = link.query ?? { name: "", server: "", job: "" };
  const submit = (e) => {
    e.preventDefault();
    const f = e.currentTarget.elements;
    app.lookup.search({ name: f.namedItem("linkName").value, server: f.namedItem("linkServer").value, job: f.namedItem("linkJob").value });
  };
  return html`<${Modal} id="linkDialog" className="link-dialog" open=${link.open} labelledBy="linkTitle" onClose=${() => app.lookup.closeLink()}>
    <header class="modal-head"><h2 id="linkTitle">공식 정보 연결</h2>
      <button type="button" class="icon" aria-label="닫기" onClick=${() => app.lookup.closeLink()}>✕</button></header>
    <p class="hint">공식 정보실에서 캐릭터를 찾아, 맞는 캐릭터를 고르면 레벨·아이템 레벨·전투력과 공식 페이지 주소가 저장됩니다.
      이름과 서버가 정확히 같아야 찾습니다.</p>
    <form class="link-form" onSubmit=${submit} key=${link.characterId}>
      <label class="field"><span>캐릭터 이름</span>
        <input type="text" name="linkName" id="linkName" defaultValue=${q.name} maxlength="40" required /></label>
      <label class="field"><span>서버</span>
        <select name="linkServer" id="linkServer" value=${q.server} required>
          <${ServerOptions} reference=${reference} current=${q.server} /></select></label>
      <label class="field"><span>직업 (선택)</span>
        <select name="linkJob" id="linkJob" value=${q.job}>
          <${ClassOptions} reference=${reference} current=${q.job} placeholder="상관없음" /></select></label>
      <button type="submit" class="primary" id="linkSearch" disabled=${link.busy}>검색</button>
    </form>
    ${link.busy ? html`<p class="searching" role="status">공식 정보실에서 찾는 중… <${Elapsed} since=${link.startedAt} now=${app.now} />
      (최대 5분 정도 소요) <button type="button" id="linkCancel" onClick=${() => app.lookup.cancelSearch()}>취소</button></p>` : ""}
    ${link.error ? html`<p class="error" id="linkError" role="alert">${link.error}</p>` : ""}
    ${link.results?.length ? html`<${Candidates} app=${app} results=${link.results} />` : ""}
  <//>`;
}
