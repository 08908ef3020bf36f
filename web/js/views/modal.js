// A modal <dialog> whose openness follows the `open` prop: shown with showModal (focus kept inside,
// the page behind it inert), closed when the prop turns false. Escape or the dialog's own closing
// calls `onClose`, which is expected to turn the prop false.
import { html, useEffect, useRef } from "./html.js";

export function Modal({ id, open, onClose, labelledBy, className = "", children }) {
  const ref = useRef(null);
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
    } else if (!open && dialog.open) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
  }, [open]);
  return html`<dialog id=${id} ref=${ref} class=${`modal ${className}`} aria-labelledby=${labelledBy}
    onClose=${() => open && onClose()}>${open ? children : ""}</dialog>`;
}
