// Runs before the page's modules: shows a fatal error where the page cannot start (a module that
// does not load, an error before the page is ready), so the window never stays blank.
(function () {
  "use strict";
  // Marks the document as scripted (the engine ran the page's own script behind nosniff).
  document.documentElement.dataset.script = "loaded";
  // Until the document says which theme it wants, the system's preference: no light flash at a
  // dark start, and a fatal panel in the system's colours.
  if (window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches) {
    document.documentElement.dataset.theme = "dark";
  }

  function showFatal(message) {
    var show = function () {
      var panel = document.getElementById("fatal");
      var text = document.getElementById("fatalText");
      if (!panel || !text) return;
      text.textContent = String(message);
      panel.hidden = false;
      var boot = document.getElementById("boot");
      if (boot) boot.hidden = true;
    };
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", show);
    else show();
  }
  window.zerinShowFatal = showFatal;

  function beforeReady(message) {
    if (!window.__ZERIN_UI_READY) showFatal(message);
  }
  window.addEventListener("error", function (e) {
    beforeReady("화면 오류: " + (e.message || "알 수 없는 오류"));
  });
  window.addEventListener("unhandledrejection", function (e) {
    var reason = e.reason && e.reason.message ? e.reason.message : String(e.reason);
    beforeReady("화면 오류: " + reason);
  });
})();
