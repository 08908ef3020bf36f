// Draws the page into its root element, and again after every change of the page state; each view
// then draws again only for what it read (connect.js). The deva catalogue's rows, drawn outside the
// renderer, follow the catalogue.
import { html, render } from "./html.js";
import { App } from "./app.js";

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
  draw();
  document.getElementById("boot")?.remove();
}
