// The deva pass catalogue rows in settings, drawn straight into their table body (not by the
// renderer) and keyed by entry id: rows are reused, moved and updated in place, so a drag in
// progress or a field being edited survives a redraw. The order on the page is the order saved.

export function createDevaCatalog({ getCatalog, actions, flush, announce }) {
  let body = null;
  let dragged = null;

  function ids() {
    return body ? [...body.querySelectorAll("tr[data-deva-catalog-id]")].map((r) => r.dataset.devaCatalogId) : [];
  }

  // Saves the order the rows stand in; resolves once it is saved, rejects with the save's error.
  async function save() {
    actions.orderDeva(ids());
    await flush();
  }

  function makeRow(entry) {
    const tr = document.createElement("tr");
    tr.draggable = true;
    tr.dataset.devaCatalogId = entry.id;
    const handleCell = tr.insertCell();
    handleCell.className = "handle-col";
    const handle = document.createElement("button");
    handle.type = "button";
    handle.className = "deva-drag-handle drag-handle";
    handle.textContent = "⠿";
    handle.title = "끌어서 순서 바꾸기 (Alt+↑/↓)";
    handle.addEventListener("keydown", (e) => {
      if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
      e.preventDefault();
      const sibling = e.key === "ArrowUp" ? tr.previousElementSibling : tr.nextElementSibling;
      if (!sibling) return;
      if (e.key === "ArrowUp") body.insertBefore(tr, sibling);
      else body.insertBefore(sibling, tr);
      handle.focus();
      save().catch(() => {});
    });
    handleCell.append(handle);
    const nameCell = tr.insertCell();
    const input = document.createElement("input");
    input.type = "text";
    input.maxLength = 40;
    input.className = "deva-name";
    input.addEventListener("change", () => {
      if (!input.value.trim()) {
        input.value = tr.dataset.name;
        announce("항목 이름은 비워 둘 수 없습니다.");
        return;
      }
      actions.renameDevaEntry(tr.dataset.devaCatalogId, input.value);
    });
    input.addEventListener("keydown", (e) => e.key === "Enter" && input.blur());
    nameCell.append(input);
    const removeCell = tr.insertCell();
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "icon danger";
    remove.textContent = "✕";
    remove.addEventListener("click", () => {
      if (window.confirm(`데바패스 항목 "${tr.dataset.name}"을(를) 지울까요? 캐릭터별 이번 주 체크도 함께 사라집니다.`)) {
        actions.removeDevaEntry(tr.dataset.devaCatalogId);
      }
    });
    removeCell.append(remove);
    tr.addEventListener("dragstart", (e) => {
      dragged = tr;
      e.dataTransfer.effectAllowed = "move";
      e.dataTransfer.setData("text/plain", entry.id);
      tr.classList.add("dragging");
    });
    tr.addEventListener("dragover", (e) => {
      if (!dragged || dragged === tr) return;
      e.preventDefault();
      const box = tr.getBoundingClientRect();
      const after = e.clientY > box.top + box.height / 2;
      body.insertBefore(dragged, after ? tr.nextSibling : tr);
    });
    tr.addEventListener("drop", (e) => e.preventDefault());
    tr.addEventListener("dragend", () => {
      tr.classList.remove("dragging");
      dragged = null;
      save().catch(() => {});
    });
    return tr;
  }

  function update(tr, entry) {
    tr.dataset.name = entry.name;
    const input = tr.querySelector("input.deva-name");
    input.setAttribute("aria-label", `데바패스 항목: ${entry.name}`);
    if (document.activeElement !== input) input.value = entry.name;
    tr.querySelector(".deva-drag-handle").setAttribute("aria-label", `${entry.name} 순서 바꾸기`);
    tr.querySelector("button.danger").setAttribute("aria-label", `${entry.name} 지우기`);
  }

  // Brings the rows in line with the catalogue in the document.
  function render() {
    if (!body || dragged) return;
    const existing = new Map([...body.children].map((r) => [r.dataset.devaCatalogId, r]));
    const catalog = getCatalog();
    catalog.forEach((entry, i) => {
      const tr = existing.get(entry.id) ?? makeRow(entry);
      existing.delete(entry.id);
      update(tr, entry);
      if (body.children[i] !== tr) body.insertBefore(tr, body.children[i] ?? null);
    });
    for (const stale of existing.values()) stale.remove();
  }

  return {
    mount(element) {
      body = element;
      render();
    },
    render,
    save,
  };
}
