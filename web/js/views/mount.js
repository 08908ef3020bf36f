// Draws the page into its root element, and again after every change of the page state; each view
// then draws again only for what it read (connect.js). The first drawing leaves out the hidden
// views, which then draw one per task once the shown view is painted (or all at once, on demand).
// The deva catalogue's rows, drawn outside the renderer, follow the catalogue.
import { html, render } from "./html.js";
import { App } from "./app.js";
import { holdHidden, drawWaiting } from "./connect.js";

// Returns a function that draws at once every hidden view not drawn yet.
export function mount(app, state, root) {
  let drawing = false;
  let again = false;
  // A change made while the page is being drawn (a field losing its focus to a dialog) is drawn
  // right after, not inside.
  const draw = () => {
    if (drawing) {
      again = true;
      return;
    }
    drawing = true;
    try {
      do {
        again = false;
        render(html`<${App} app=${app} state=${state} />`, root);
      } while (again);
    } finally {
      drawing = false;
    }
  };
  let catalog = state.doc.devaPassCatalog;
  state.subscribe(() => {
    if (!state.doc) return;
    draw();
    if (state.doc.devaPassCatalog !== catalog) {
      catalog = state.doc.devaPassCatalog;
      app.devaCatalog.render();
    }
  });
  holdHidden(draw);
  document.getElementById("boot")?.remove();
  const drawNext = () => {
    if (!drawWaiting()) return;
    draw();
    setTimeout(drawNext, 0);
  };
  // After the frame that paints the shown view; the timer, where no frame comes (a page not
  // shown), starts them anyway.
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    setTimeout(drawNext, 0);
  };
  requestAnimationFrame(start);
  setTimeout(start, 100);
  return () => {
    if (drawWaiting({ all: true })) draw();
  };
}
