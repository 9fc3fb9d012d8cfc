// Where the mini window reopens: its stored size and position, the position only when the window would come up
// on a monitor that still exists.
export interface Monitor {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
}

export interface Placement {
  size: { w: number; h: number } | null;
  position: { x: number; y: number } | null;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function parseMonitors(raw: unknown): Monitor[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(
    (m): m is Monitor => !!m && typeof m === "object" && [m.x, m.y, m.width, m.height, m.scale].every(finite) && m.scale > 0 && m.width > 0 && m.height > 0,
  );
}

export function placementFrom(storedGeom: string | null, monitors: unknown): Placement {
  let g: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(storedGeom ?? "null");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) g = parsed as Record<string, unknown>;
  } catch {
    // A damaged entry leaves the window where the system puts it.
  }
  const size = finite(g.w) && finite(g.h) && g.w >= 200 && g.h >= 120 ? { w: g.w, h: g.h } : null;
  let position: Placement["position"] = null;
  if (finite(g.x) && finite(g.y)) {
    const px = g.x + 40;
    const py = g.y + 20;
    const onScreen = parseMonitors(monitors).some((m) => {
      const [x, y, w, h] = [m.x / m.scale, m.y / m.scale, m.width / m.scale, m.height / m.scale];
      return px >= x && px < x + w && py >= y && py < y + h;
    });
    if (onScreen) position = { x: g.x, y: g.y };
  }
  return { size, position };
}
