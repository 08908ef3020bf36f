// The checks the host's validation run makes of the page, read the same way: from what the page
// renders (visible text, elements, attributes, layout). Each returns true or false.
export const contractChecks = (excluded) => {
  const body = document.body.innerText;
  const text = (id) => document.getElementById(id)?.innerText ?? "";
  const buttons = [...document.querySelectorAll("button")];
  const deva = document.querySelector('th[data-feature-col="weeklyContent"]');
  const guide = document.getElementById("r5GuideModal");
  const tabs = [...document.querySelectorAll("[data-r5-guide-tab]")].map((e) => e.getAttribute("data-r5-guide-tab")).join(",");
  return {
    manualButton: buttons.some((b) => b.textContent.includes("사용 설명서")),
    corridor: ["회랑", "하층", "중층"].every((w) => body.includes(w)),
    bus: body.includes("버스"),
    exitButton: !!document.getElementById("exitBtn"),
    refreshNotice: text("refreshProgressElapsed").includes("최대 5분 정도 소요"),
    bus10: !!document.querySelector('[data-bus-runs="10"]'),
    devaDynamic: !!deva && deva.textContent.trim() === "데바패스" && !!document.getElementById("devaPassCatalogRows"),
    manualSafe: !!guide && tabs === "start,ode,weekly,deva,content,bus,growth" && !excluded.some((p) => guide.textContent.includes(p)),
  };
};

export const busTwoColumn = () => {
  const layout = document.querySelector("#view-bus .bus-layout");
  if (!layout || layout.children.length < 2) return false;
  const [a, b] = layout.children;
  return Math.abs(a.getBoundingClientRect().top - b.getBoundingClientRect().top) < 8;
};

export const devaDrag = () => {
  const rows = [...document.querySelectorAll("[data-deva-catalog-id]")];
  return rows.length > 0 && rows.every((r) => r.draggable && r.querySelector(".deva-drag-handle")) &&
    !document.querySelector("[data-deva-order]");
};

export const character64 = () =>
  window.ZERIN_MAX_CHARACTERS === 64 && window.ZERIN_CHARACTER_CAP_CONTRACT?.maximum === 64 &&
  document.querySelectorAll("#onboardingCharacterRows tr").length >= 12;
