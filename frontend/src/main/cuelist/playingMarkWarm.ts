// The playing folder's " ▶" mark is not in the app font: the first time the window lays it out, the web view
// searches the system for a font that has it (tens of milliseconds on a busy machine), and that first time is the
// redraw of the first GO. Laid out once at start-up, hidden beside the first folder row so that it takes the same
// styles, the search is over before any GO.
export function warmPlayingMark(doc: Document = document): void {
  const row = doc.querySelector(".folder-row");
  if (!row?.parentElement) return;
  const probe = doc.createElement("div");
  probe.className = "folder-row playing";
  probe.setAttribute("aria-hidden", "true");
  probe.style.cssText = "position: absolute; visibility: hidden; pointer-events: none";
  const name = doc.createElement("span");
  name.className = "folder-name";
  name.textContent = row.querySelector(".folder-name")?.textContent ?? "";
  probe.appendChild(name);
  row.parentElement.appendChild(probe);
  probe.getBoundingClientRect();
  probe.remove();
}
