// The page's theme on the document element (`data-theme`, "light" or "dark"), which the style
// sheet's palette follows; drawn like a view, from the document's choice and the system's.
import { useLayoutEffect } from "./html.js";
import { connect } from "./connect.js";
import { themeOf } from "../controllers/appearance.js";

function Theme({ choice, systemDark }) {
  const theme = themeOf(choice, systemDark);
  useLayoutEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);
  return null;
}

export const ThemeRoot = connect((s) => ({ choice: s.doc.settings.theme, systemDark: s.ui.systemDark }), Theme);
