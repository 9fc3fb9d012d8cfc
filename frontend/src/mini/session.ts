// The mini window's own optimistic picture on top of the pushed document: the selection, clips being dragged and
// clips just deleted. Each change is tied to the sequence number of the edit request that causes it and kept until
// the main window reports (`ack`) that it applied that request, so the page never flickers back to the old state.
import type { ScrubOverride } from "./rules/counters";
import type { ClipOverride } from "./rules/layout";

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

export interface Guards {
  sel: number;
  over: number;
  hide: number;
}

export interface AppDoc {
  sel?: unknown;
  ack?: unknown;
}


export class MiniSession {
  selection = new Set<string>();
  overrides = new Map<string, ClipOverride>();
  hidden = new Set<string>();
  guards: Guards = { sel: 0, over: 0, hide: 0 };
  scrub: ScrubOverride | null = null;
  // Set while a marquee is drawn or a clip is dragged with movement: the document must not overwrite them.
  marqueeActive = false;
  dragMoving = false;
  private counter = 0;
  private ack = 0;
  // Bumped on every local change, so the timeline knows to draw again.
  revision = 0;

  constructor(private readonly invoke: Invoke | null) {}

  // Step 3 of a poll: what the pushed document's `ack` releases.
  adopt(app: AppDoc): void {
    const ack = typeof app.ack === "number" && Number.isFinite(app.ack) ? app.ack : 0;
    this.ack = ack;
    if (ack >= this.guards.sel && !this.marqueeActive) {
      const sel = Array.isArray(app.sel) ? app.sel.map(String) : [];
      if (sel.length !== this.selection.size || sel.some((id) => !this.selection.has(id))) {
        this.selection = new Set(sel);
        this.revision++;
      }
    }
    if (ack >= this.guards.over && !this.dragMoving && this.overrides.size) {
      this.overrides = new Map();
      this.revision++;
    }
    if (ack >= this.guards.hide && this.hidden.size) {
      this.hidden = new Set();
      this.revision++;
    }
  }

  // Sends an edit request and answers its sequence number, which continues above the main window's `ack` so a
  // reloaded page never reuses one.
  send(op: string, fields: Record<string, unknown> = {}): number {
    const n = Math.max(this.counter, this.ack) + 1;
    this.counter = n;
    void this.invoke?.("mini_edit", { json: JSON.stringify({ op, ...fields, n }) }).catch(() => undefined);
    return n;
  }

  setSelection(ids: Iterable<string>): void {
    this.selection = new Set(ids);
    this.revision++;
  }

  sendSelection(): void {
    this.guards.sel = this.send("sel", { ids: [...this.selection] });
  }

  setOverrides(o: Map<string, ClipOverride>): void {
    this.overrides = o;
    this.revision++;
  }

  // The edit buttons and keys. Deleting and cutting need a selection; a delete hides the clips at once.
  edit(kind: "del" | "cut" | "copy" | "paste" | "dup" | "hide" | "undo" | "redo" | "nudge", frames = 0): void {
    const ids = [...this.selection];
    const needsSelection = kind !== "paste" && kind !== "undo" && kind !== "redo";
    if (needsSelection && !ids.length) return;
    switch (kind) {
      case "del": {
        const n = this.send("del", { ids });
        for (const id of ids) this.hidden.add(id);
        this.selection = new Set();
        this.guards.hide = n;
        this.guards.sel = n;
        this.revision++;
        return;
      }
      case "cut":
        this.send("copy", { ids, cut: true });
        return;
      case "copy":
        this.send("copy", { ids });
        return;
      case "paste":
        this.send("paste");
        return;
      case "dup":
        this.guards.sel = this.send("dup", { ids });
        return;
      case "hide":
        this.send("hide", { ids });
        return;
      case "nudge":
        this.send("nudge", { ids, d: frames });
        return;
      default:
        this.guards.sel = this.send(kind);
    }
  }
}
