// Linking a character to its official page: a search by name and server (and, when given, class),
// the verified candidates with their values and official page, and the one the user picks.
import { html } from "./html.js";
import { connect } from "./connect.js";
import { Modal } from "./modal.js";
import { ServerOptions, ClassOptions } from "./options.js";
import { Elapsed } from "./elapsed.js";
import { showNumber, showPower } from "./format.js";
import { Failure } from "./failure.js";

function Candidates({ app, results }) {
  const value = (field, label, text) => html`<div><dt>${label}</dt><dd data-value=${field}>${text}</dd></div>`;
  return html`<ul class="candidates" id="linkResults" aria-label="검색 결과">
    ${results.map((r, i) => html`<li key=${r.profileUrl || i} data-candidate=${i}>
      <div class="cand-head"><b data-value="name">${r.name}</b>
        <span data-value="server">${r.server}${r.raceName ? ` (${r.raceName})` : ""}</span>
        <span data-value="job">${r.job}</span>
        ${r.verified === true ? html`<span class="verified" data-value="verified" title=${`확인한 항목: ${(r.verifiedFields ?? []).join(", ")}`}>✓ 공식 검증</span>`
          : html`<span class="unverified" data-value="verified">검증 안 됨</span>`}</div>
      <dl class="cand-values">
        ${value("level", "레벨", showNumber(r.level))}${value("itemLevel", "아이템 레벨", showNumber(r.itemLevel))}
        ${value("combatPower", "전투력", showPower(r.combatPower))}</dl>
      <div class="cand-actions">
        ${r.profileUrl ? html`<a href=${r.profileUrl} target="_blank" rel="noopener noreferrer">공식 페이지 열기</a>` : ""}
        <button type="button" class="primary link-choose" disabled=${r.verified !== true}
          onClick=${() => app.lookup.choose(r)}>이 캐릭터로 연결</button></div>
    </li>`)}</ul>`;
}

function Link({ app, link, reference }) {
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
    ${typeof link.error === "string" ? link.error && html`<p class="error" id="linkError" role="alert">${link.error}</p>`
      : html`<${Failure} id="linkError" failure=${link.error} />`}
    ${link.results?.length ? html`<${Candidates} app=${app} results=${link.results} />` : ""}
  <//>`;
}

export const LinkDialog = connect((s) => ({ link: s.ui.link, reference: s.ui.reference }), Link);
