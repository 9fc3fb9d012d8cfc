// Reordering folders by their grip: a ghost with the name, the dragged row dimmed, and an insertion line at the
// edge of the row under the pointer. A drop on either half of a row puts the folder before that row.
import { trackPointer } from "../ui/pointerTracker";
import { useStore } from "../store/store";

function ghostFor(name: string): HTMLDivElement {
  const g = document.createElement("div");
  g.className = "folder-ghost";
  g.textContent = name;
  document.body.appendChild(g);
  return g;
}

export function startFolderDrag(e: PointerEvent | React.PointerEvent, folderId: string, name: string, row: HTMLElement): void {
  e.preventDefault();
  e.stopPropagation();
  const ghost = ghostFor(name);
  const line = document.createElement("div");
  line.className = "folder-insert";
  line.style.display = "none";
  document.body.appendChild(line);
  row.classList.add("drag-source");
  let target: string | null = null;
  const place = (x: number, y: number) => {
    ghost.style.transform = `translate(${x + 10}px, ${y + 6}px)`;
    const over = document.elementFromPoint(x, y)?.closest<HTMLElement>(".folder-row");
    const id = over?.dataset.folderId ?? null;
    target = over && id && id !== folderId ? id : null;
    if (!over || !target) {
      line.style.display = "none";
      return;
    }
    const r = over.getBoundingClientRect();
    Object.assign(line.style, { display: "", left: `${r.left}px`, width: `${r.width}px`, top: `${(y < r.top + r.height / 2 ? r.top : r.bottom) - 1}px` });
  };
  place(e.clientX, e.clientY);
  trackPointer(
    (m) => place(m.clientX, m.clientY),
    (_, cancelled) => {
      ghost.remove();
      line.remove();
      row.classList.remove("drag-source");
      if (!cancelled && target) useStore.getState().moveFolder(folderId, target);
    },
  );
}
