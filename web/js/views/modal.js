// Modal dialogs: a <dialog> shown with showModal (focus kept inside, the page behind it inert)
// while a prop says so.
import { html, useLayoutEffect, useRef } from "./html.js";

// Opens or closes the <dialog> in `ref` as `open` says, as soon as it is drawn; `onOpen` runs
// each time it opens.
export function useModal(ref, open, onOpen) {
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
      onOpen?.(dialog);
    } else if (!open && dialog.open) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
  }, [open]);
}

// A modal <dialog> whose openness follows the `open` prop: shown with showModal (focus kept inside,
// the page behind it inert), closed when the prop turns false. Escape or the dialog's own closing
// calls `onClose`, which is expected to turn the prop false.
export function Modal({ id, open, onClose, labelledBy, className = "", children }) {
  const ref = useRef(null);
  useModal(ref, open);
  return html`<dialog id=${id} ref=${ref} class=${`modal ${className}`} aria-labelledby=${labelledBy}
    onClose=${() => open && onClose()}>${open ? children : ""}</dialog>`;
}
