// The page's global functions and constants: what the host's validation run and the tests call.
// Their names and what they do are fixed; each one only calls into the page.
import { MAX_CHARACTERS, CAP_MESSAGE } from "./rules/roster.js";

// Starts `page` and says so in window.__ZERIN_UI_READY; a document that cannot be read shows the
// fatal panel instead, and readiness is never signalled.
async function boot(page) {
  try {
    await page.start();
  } catch (e) {
    window.zerinShowFatal?.(`저장된 데이터를 불러오지 못했습니다: ${e.message}`);
    return;
  }
  window.__ZERIN_UI_READY = true;
}

export function publish(page) {
  const { app } = page;
  window.ZERIN_MAX_CHARACTERS = MAX_CHARACTERS;
  window.ZERIN_CHARACTER_CAP_CONTRACT = Object.freeze({ maximum: MAX_CHARACTERS, message: CAP_MESSAGE });
  window.setView = (name) => app.nav.setView(name);
  window.reloadDataFromServer = () => (page.started ? app.lifecycle.reload() : boot(page));
  window.zerinRenderDevaCatalog = () => app.devaCatalog.render();
  window.zerinSaveDevaCatalog = () => app.devaCatalog.save();
  window.zerinR4RenderOnboardingRows = (count) => app.roster.renderOnboardingRows(count);
  window.zerinR5EnsureMainColumn = () => app.roster.ensureMainColumn();
  window.zerinDrawViews = () => page.drawViews();
  return boot(page);
}
