// Presses of keys that Resolume's own MIDI map handles: each target of the key records a clip at once, with the
// mode and arguments its kind implies; nothing is learned and nothing is sent (Resolume acts on the key itself).
import { addressLabel } from "../../shared/osc/addressLabel";
import { t } from "../../shared/texts/lang";
import { currentMap, mapTargets, mapKeyOf, paramLabel, resolumeListensTo, setCurrentMap, subKey, type DevTarget } from "../midimap";
import type { Cue, CueMode, OscArgRec } from "../store/records";
import { newCue } from "../store/records";
import type { RecCtx, RecEvent } from "./context";
import { baseKey, midiKeyLabel, recColor } from "./keys";
import { clipLayer } from "./learnRules";
import type { LanternixPad } from "./padsLight";
import { batch, cueAddress, sameAddress, type Work } from "./work";

export const WINDOW_MS = 450;
const WINDOW_KEEP_MS = 2000;

const int = (value: number): OscArgRec => ({ type: "int", value });

// Mode, arguments and learn record of a target's cue.
export function kindCue(target: DevTarget, lastParam: number | undefined): { mode: CueMode; args: OscArgRec[]; upArgs?: OscArgRec[]; learn: Record<string, unknown> } {
  const address = target.address;
  const param = { kind: "param", address, type: "int", map: true };
  switch (target.kind) {
    case "hold":
      return { mode: "hold", args: [int(target.down)], upArgs: [int(target.up)], learn: param };
    case "toggle":
      return { mode: "trigger", args: [int((lastParam ?? 0) >= 0.5 ? 0 : 1)], learn: param };
    case "set":
      return { mode: "trigger", args: [int(target.value)], learn: param };
    case "cycle":
      return { mode: "trigger", args: [], learn: { ...param, cycle: true } };
    case "range":
      return { mode: "float", args: [{ type: "float", value: 0 }], learn: { kind: "float", address, map: true } };
    default:
      return { mode: "trigger", args: [int(1)], learn: { kind: "event", address, map: true } };
  }
}

const eventLike = (t: DevTarget) => t.kind === "clip" || t.kind === "event";

export function createMapped(ctx: RecCtx) {
  const { api, S } = ctx;
  let windows: { start: number; end: number }[] = [];

  // A show cue that can take the key: by kind, or because it already plays a key; and not another key's.
  const canAdopt = (c: Cue, key: string, target: DevTarget, mode: CueMode) =>
    (eventLike(target) || !!c.midiKey || !!c.midiLearn || c.mode === mode) && (!c.midiKey || c.midiKey === key || baseKey(String(c.midiKey)) === baseKey(key));

  function mappedCue(w: Work, folderId: string, key: string, target: DevTarget, pad: Pick<LanternixPad, "name" | "color"> | null = null): Cue | null {
    const inFolder = w.folderCues(folderId);
    const exact = inFolder.find((c) => c.midiKey === key && sameAddress(cueAddress(c), target.address));
    if (exact) return exact;
    const k = kindCue(target, ctx.learn.lastParam(target.address));
    for (const c of inFolder) if (c.midiKey === key) w.patchCue(c.id, { midiKey: undefined });
    const adoptable = w.folderCues(folderId).find((c) => sameAddress(cueAddress(c), target.address) && canAdopt(c, key, target, k.mode));
    if (adoptable) {
      const had = !!adoptable.midiKey || !!adoptable.midiLearn;
      const style = (adoptable.midiLearn as { style?: unknown } | undefined)?.style;
      const patch: Partial<Cue> = { midiKey: key, midiLearn: { ...((adoptable.midiLearn as object) ?? {}), ...k.learn, ...(style ? { style } : {}) } };
      if (had && !eventLike(target)) {
        patch.mode = k.mode;
        patch.args = target.kind === "hold" || target.kind === "set" || !adoptable.args?.length ? k.args : adoptable.args;
        if (k.upArgs) patch.upArgs = k.upArgs;
      } else if (!had && !adoptable.recMade) patch.recAdopted = true;
      return w.patchCue(adoptable.id, patch)!;
    }
    const look = Object.values(w.cues).find((c) => !c.isFolder && sameAddress(cueAddress(c), target.address) && canAdopt(c, key, target, k.mode));
    // A clip or event is named by its slot ("Layer 1 · Column 2 · Clip 2"), a parameter by what it sets; a pad of the
    // pad light names and colours what it plays, as the performer labelled it there.
    const slot = (eventLike(target) && addressLabel(target.address)) || paramLabel(target.address);
    const padName = pad?.name ? (key.includes("@") ? `${pad.name} · ${slot}` : pad.name) : "";
    const name = look?.name ?? (padName || slot);
    const color = look?.color ?? pad?.color ?? recColor(inFolder);
    let cue: Cue = { ...newCue({ name: name.slice(0, 80), oscAddress: target.address, color, mode: k.mode }), args: k.args };
    if (k.upArgs) cue.upArgs = k.upArgs;
    const learn: Record<string, unknown> = { ...k.learn };
    if (look?.mode === "hold" && target.kind === "clip") {
      cue = { ...cue, mode: "hold", args: [int(1)] };
      learn.style = "piano";
    }
    if (look?.oscOutId) cue.oscOutId = look.oscOutId;
    cue = { ...cue, recMade: true, midiKey: key, midiLearn: learn };
    w.putCue(cue);
    w.setFolder(folderId, (f) => ({ ...f, children: [...f.children, cue.id] }));
    return cue;
  }

  function recordMapped(ev: RecEvent, key: string, targets: DevTarget[]) {
    if ((ev.kind === "cc" || ev.kind === "pb") && targets.every((x) => x.kind === "range")) return ctx.hooks.knobMapped(ev, key, targets);
    const list = targets.filter((x) => x.kind !== "range");
    const press = ev.kind === "on" || ev.kind === "pc" || (ev.kind === "cc" && ev.val > 0);
    const subs = list.map((x, i) => subKey(key, x, i, list.length));
    if (!press) {
      for (const k of subs) ctx.takes.releaseKey(k, ev);
      return;
    }
    const n = ctx.eventTime(ev.t_ms);
    windows = windows.filter((x) => x.end >= n - WINDOW_KEEP_MS);
    windows.push({ start: n, end: n + WINDOW_MS });
    ctx.learn.claimRecent();
    const folderId = ctx.takes.eventFolder(ev);
    if (!folderId) return;
    const layers = new Map<string, { address: string; key: string; clipId: string }[]>();
    list.forEach((target, i) => {
      const k = subs[i]!;
      const cue = batch(api, (w) => mappedCue(w, folderId, k, target, ctx.hooks.lightPad(ev, key)));
      if (!cue) return;
      const made = ctx.takes.pressKey({ ...ev }, k, { fromMap: true });
      if (!made) return;
      const h = ctx.held.get(k);
      if (h && h.clipId === made.clip.id) {
        if (target.kind === "clip" && made.cue.mode === "trigger" && !(made.cue.midiLearn as { style?: unknown } | undefined)?.style) {
          h.auto = true;
          h.mapClip = true;
        }
        if (target.kind === "cycle") h.cycle = true;
      }
      const layer = target.kind === "clip" ? clipLayer(target.address) : null;
      if (layer) layers.set(layer, [...(layers.get(layer) ?? []), { address: target.address, key: k, clipId: made.clip.id }]);
    });
    const multi = [...layers.values()].filter((l) => l.length > 1);
    if (!multi.length) return;
    setTimeout(() => ctx.safely(() => oneClipPerLayer(key, n, multi)), WINDOW_MS);
  }

  // Resolume shows one clip per layer: of a key's clips on one layer only the one it showed stays recorded.
  function oneClipPerLayer(key: string, pressAt: number, layers: { address: string; key: string; clipId: string }[][]) {
    for (const l of layers) {
      const win = ctx.learn.layerWinner(l.map((x) => x.address), pressAt - 60, pressAt + 600, l[l.length - 1]!.address);
      for (const x of l) {
        if (x.address === win) continue;
        const h = ctx.held.get(x.key);
        if (h?.clipId === x.clipId) ctx.held.delete(x.key);
        batch(api, (w) => w.dropClip(x.clipId));
        ctx.log("·", t("midirec.logCompFlash", { key: midiKeyLabel(key), slot: addressLabel(x.address) || x.address }));
      }
    }
  }

  function setMap(answer: unknown) {
    const index = setCurrentMap(answer);
    api.setState({ midiRecInfo: { ...S().midiRecInfo, map: index ? { preset: index.preset, app: index.app, n: index.n } : null } });
    return index;
  }

  async function loadResolumeMap() {
    let answer: unknown = null;
    try {
      answer = await ctx.bridge.resolumeMidiMap();
    } catch {
      answer = null;
    }
    const index = setMap(answer);
    if (index) ctx.log("●", t("midirec.logMap", { app: index.app, preset: index.preset, n: index.n }));
  }

  return {
    recordMapped, loadResolumeMap, setMap, mappedCue,
    targets: (ev: RecEvent, port: string) => mapTargets(currentMap(), mapKeyOf(ev.kind, ev.ch, ev.num), port),
    listensTo: (port: string) => resolumeListensTo(currentMap(), port),
    inWindow: (time: number) => windows.some((x) => time >= x.start - 300 && time <= x.end),
    clear: () => void (windows = []),
  };
}

export type Mapped = ReturnType<typeof createMapped>;
