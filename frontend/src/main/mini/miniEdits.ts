// Edit requests from the mini window, applied to the store as if made here. The page is a peer we do not trust
// blindly: ids outside the active folder or on recording tracks are dropped, numbers must be finite, and the
// request's sequence number is taken even when nothing else of it could be applied.
import type { Clip, Folder, Track } from "../store/records";
import type { StoreState } from "../store/types";

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => v !== null && typeof v === "object" && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// The clip ids of the request that exist, belong to the active folder and sit on one of its non-recording tracks.
function usableIds(s: StoreState, f: Folder, raw: unknown): string[] {
  const lanes = new Set(f.tracks.filter((tr) => tr.kind !== "rec").map((tr) => tr.id));
  const ids = Array.isArray(raw) ? [...new Set(raw.map(String))] : [];
  return ids.filter((id) => Object.hasOwn(s.clips, id) && s.clips[id]!.folderId === f.id && lanes.has(s.clips[id]!.track));
}

const laneFits = (tr: Track | undefined, c: Clip) => !!tr && !tr.locked && tr.kind !== "rec" && (tr.kind === "audio") === Boolean(c.isMusic);

function movePatches(s: StoreState, f: Folder, p: unknown): Record<string, Partial<Clip>> {
  if (!isRec(p)) return {};
  const patches: Record<string, Partial<Clip>> = {};
  const trackOf = (id: unknown) => f.tracks.find((tr) => tr.id === id);
  const live = Boolean(s.running) && s.playingFolderId === f.id;
  for (const id of usableIds(s, f, Object.keys(p))) {
    const want = p[id];
    const c = s.clips[id]!;
    const own = trackOf(c.track);
    if (!isRec(want) || !own || own.locked || (c.isMusic && live)) continue;
    const patch: Partial<Clip> = {};
    if (finite(want.s)) patch.startFrame = want.s;
    if (finite(want.d)) patch.durationFrames = want.d;
    if (typeof want.tr === "string" && want.tr !== c.track && laneFits(trackOf(want.tr), c)) patch.track = want.tr;
    if (c.isMusic && finite(want.ao)) patch.audioOffset = Math.max(0, want.ao);
    patches[id] = patch;
  }
  return patches;
}

function apply(s: StoreState, req: Rec) {
  const f = s.folders.find((x) => x.id === s.activeFolderId);
  if (!f) return;
  const ids = () => usableIds(s, f, req.ids);
  const selectThen = (then: () => void) => (s.setSelectedClipIds(ids()), then());
  switch (req.op) {
    case "sel":
      return s.setSelectedClipIds(ids());
    case "move":
      s.updateClips(movePatches(s, f, req.p));
      return s.commitClip();
    case "del":
      return selectThen(() => s.deleteSelectedClips());
    case "copy":
      return selectThen(() => s.copySelectedClips(req.cut === true));
    case "paste":
      return s.pasteClipsToActiveFolder();
    case "dup":
      return selectThen(() => (s.copySelectedClips(), s.pasteClipsToActiveFolder()));
    case "hide":
      for (const id of ids()) if (!s.clips[id]!.isMusic) s.updateClip(id, { hidden: !s.clips[id]!.hidden });
      return s.commitClip();
    case "nudge": {
      const d = finite(req.d) ? Math.round(req.d) : 0;
      return selectThen(() => d && s.moveSelectedClipsBy(d));
    }
    case "undo":
      return s.undo();
    case "redo":
      return s.redo();
  }
}

// Applies one request text and answers the sequence number of the last applied request.
export function applyMiniEdit(store: () => StoreState, text: string, ack: number): number {
  let req: unknown;
  try {
    req = JSON.parse(text);
  } catch {
    return ack;
  }
  if (!isRec(req)) return ack;
  try {
    apply(store(), req);
  } catch (e) {
    console.error("mini edit:", e);
  }
  return finite(req.n) && req.n > ack ? req.n : ack;
}
