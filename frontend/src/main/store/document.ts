// The project document: the one serialised form of a project (files, the session mirror, a backup leader's show).
// Export writes the keys in a fixed order and records whole; reading repairs damaged parts instead of refusing them.
import { t } from "../../shared/texts/lang";
import { isFloatAddress } from "../../shared/osc/valueTypes";
import { audioRefId } from "../audio/audioRefs";
import { deps } from "./deps";
import { edits, suppressed } from "./editSeq";
import { dropPendingEdit, pendingSnapshot } from "./history";
import { clipLengthFrames, clipStartFrame } from "./clipFrames";
import { followClipList, isFollowMode, noteText } from "./helpers";
import { defaultAddressPresets, defaultTracks, newFolder, normalizeKeyframes, type Clip, type Cue, type Folder, type MusicItem, type Track } from "./records";
import { defaultLtcInfo, resetOnLoad, type DocumentState } from "./state";
import type { CoreApi, CoreState } from "./types";
import { longId, shortId } from "./ids";
import { normalizeNotes } from "../music/notesModel";

export const FORMAT = "kestrune-project";

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => v !== null && typeof v === "object" && !Array.isArray(v);
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);
const str = (v: unknown, dflt = ""): string => (v === undefined || v === null ? dflt : String(v)) || dflt;
const isNum = (v: unknown): boolean =>
  v !== null && v !== undefined && typeof v !== "boolean" && !(typeof v === "string" && v.trim() === "") && Number.isFinite(Number(v));
const numOr = (v: unknown, d: number) => (isNum(v) ? Number(v) : d);
const wholeAtLeast = (v: unknown, min: number, d: number) => Math.max(min, Math.round(numOr(v, d)));
const portOr = (v: unknown, d: number) => {
  if (!isNum(v)) return d;
  const p = Math.round(Number(v));
  return p >= 1 && p <= 65535 ? p : d;
};
const without = <T extends Rec>(r: T, ...keys: string[]): T => {
  const o: Rec = { ...r };
  for (const k of keys) delete o[k];
  return o as T;
};

const present = (d: Rec, k: string) => k in d && d[k] !== null && d[k] !== undefined;

export function validateProjectData(d: unknown): string | null {
  if (!isRec(d)) return t("store.invalidEmpty");
  if (d.__format !== FORMAT) return t("store.invalidNotProject");
  if (present(d, "folders") && !Array.isArray(d.folders)) return t("store.invalidFolders");
  if (present(d, "cues") && (!isRec(d.cues))) return t("store.invalidCues");
  if (present(d, "clips") && !isRec(d.clips)) return t("store.invalidClips");
  if (present(d, "musicLibrary") && !Array.isArray(d.musicLibrary)) return t("store.invalidMusic");
  return null;
}

export function exportProject(s: CoreState, opts: { projectName?: string | null } = {}): Rec {
  const library = new Set(s.musicLibrary.map((m) => m.id));
  const clips: Record<string, Rec> = {};
  for (const [id, c] of Object.entries(s.clips)) {
    const out = without(c as Rec, "audioUrl", "fired");
    if (c.isMusic && c.musicId && library.has(c.musicId)) out.audioData = null;
    clips[id] = out;
  }
  const panels = without(s.panels as Rec, "touchosc");
  return {
    __format: FORMAT,
    version: 1,
    savedAt: new Date(deps.now()).toISOString(),
    projectName: opts.projectName ?? s.projectName,
    fps: s.fps,
    offsetFrames: s.offsetFrames,
    tracks: s.tracks,
    ltc: without(s.ltc as Rec, "reading", "generating", "locked"),
    panels,
    folders: s.folders,
    cues: s.cues,
    clips,
    musicLibrary: s.musicLibrary.map((m) => without(m as Rec, "url")),
    resolumeInstances: s.resolumeInstances.map((o) => without(o as Rec, "connecting")),
    oscInputs: s.oscInputs,
    oscOutputs: s.oscOutputs,
    oscAddresses: s.oscAddresses,
    activeFolderId: s.activeFolderId,
  };
}

// Playable address of a stored audio value: a reference through the map, a data URL decoded into a blob.
function audioUrlOf(v: unknown, urls: Record<string, string>): string | null {
  const id = audioRefId(v);
  if (id) return urls[id] ?? null;
  if (typeof v === "string" && v.startsWith("data:")) {
    try {
      return deps.blobFromDataUrl(v);
    } catch {
      return null;
    }
  }
  return null;
}

function normTrack(r: Rec, keepOthers: boolean): Track {
  const kind = r.kind === "audio" || r.kind === "rec" ? r.kind : "video";
  const base = keepOthers ? { ...r } : {};
  return { ...base, id: str(r.id) || shortId(), name: str(r.name, "V"), kind, locked: Boolean(r.locked) } as Track;
}

export function normalizeProject(d: Rec, urls: Record<string, string>, current: CoreState): DocumentState {
  const fps = isNum(d.fps) && Number(d.fps) > 0 ? Number(d.fps) : 30;

  const songIds = new Set<string>();
  const musicLibrary: MusicItem[] = recs(d.musicLibrary).map((m) => {
    let id = str(m.id);
    if (!id || songIds.has(id)) id = longId();
    songIds.add(id);
    return {
      ...m,
      id,
      name: str(m.name, t("store.untitledTrack")),
      duration: Math.max(0, numOr(m.duration, 0)),
      size: Math.max(0, numOr(m.size, 0)),
      peaks: Array.isArray(m.peaks) ? m.peaks : [],
      url: audioUrlOf(m.dataUrl, urls),
      notes: normalizeNotes(m.notes),
    } as MusicItem;
  });
  const songById = new Map(musicLibrary.map((m) => [m.id, m]));

  const topTracks = Array.isArray(d.tracks) && d.tracks.length ? recs(d.tracks).map((r) => normTrack(r, false)) : null;

  const folderIds = new Set<string>();
  let folders: Folder[] = recs(d.folders).map((f) => {
    let id = str(f.id);
    if (!id || folderIds.has(id)) id = longId();
    folderIds.add(id);
    let tracks: Track[] = Array.isArray(f.tracks) && f.tracks.length ? recs(f.tracks).map((r) => normTrack(r, true)) : topTracks ? topTracks.map((tr) => ({ ...tr })) : [];
    if (!tracks.length) tracks = defaultTracks();
    return {
      ...f,
      id,
      isFolder: true,
      name: str(f.name, "Folder"),
      color: str(f.color, "var(--orange)"),
      offsetFrames: wholeAtLeast(f.offsetFrames, 0, 0),
      children: Array.isArray(f.children) ? f.children.filter((c): c is string => typeof c === "string") : [],
      tracks,
    } as Folder;
  });
  if (!folders.length) folders = [newFolder(t("store.mainFolderName"))];
  const folderById = new Map(folders.map((f) => [f.id, f]));

  const cues: Record<string, Cue> = {};
  if (isRec(d.cues))
    for (const [id, c] of Object.entries(d.cues)) {
      if (!isRec(c) || c.isFolder === true) continue;
      cues[id] = {
        ...c,
        id,
        name: str(c.name, "Cue"),
        protocol: str(c.protocol, "OSC"),
        oscAddress: typeof c.oscAddress === "string" ? c.oscAddress : "",
        enabled: c.enabled !== false,
        args: Array.isArray(c.args) ? recs(c.args) : [{ type: "int", value: 1 }],
        durationFrames: wholeAtLeast(c.durationFrames, 1, 90),
        triggerFrame: wholeAtLeast(c.triggerFrame, 0, 0),
        color: str(c.color, "var(--neon-green)"),
      } as unknown as Cue;
    }

  // A cue stands in the first folder that lists it, once.
  const placed = new Set<string>();
  const children = new Map<string, string[]>();
  for (const f of folders) {
    const kept: string[] = [];
    for (const id of f.children) if (id in cues && !placed.has(id)) {
      placed.add(id);
      kept.push(id);
    }
    children.set(f.id, kept);
  }

  const clips: Record<string, Clip> = {};
  if (isRec(d.clips))
    for (const [id, raw] of Object.entries(d.clips)) {
      if (!isRec(raw)) continue;
      const c = without(raw, "fired") as Rec;
      const folder = folderById.get(str(c.folderId)) ?? folders[0]!;
      const isMusic = Boolean(c.isMusic);
      let track = str(c.track);
      if (!folder.tracks.some((tr) => tr.id === track)) {
        const want = isMusic ? "audio" : "video";
        track = (folder.tracks.find((tr) => tr.kind === want) ?? folder.tracks[0]!).id;
      }
      const clip: Rec = {
        ...c,
        id,
        folderId: folder.id,
        track,
        startFrame: clipStartFrame(numOr(c.startFrame, 0)),
        durationFrames: clipLengthFrames(numOr(c.durationFrames, fps)),
        isMusic,
      };
      if (c.keyframes !== undefined && c.keyframes !== null) clip.keyframes = normalizeKeyframes(c.keyframes);
      if (isMusic) {
        for (const k of ["note", "startOnly", "hidden", "follow", "followSecs", "followMode", "followClips", "followAuto"]) delete clip[k];
        const song = songById.get(str(c.musicId));
        if (clip.audioData === undefined || clip.audioData === null) clip.audioData = song?.dataUrl ?? null;
        clip.audioUrl = song?.url ?? audioUrlOf(clip.audioData, urls);
        if (song && (!Array.isArray(clip.peaks) || !clip.peaks.length)) clip.peaks = song.peaks;
        if (song && !isNum(clip.audioDuration)) clip.audioDuration = song.duration;
      } else {
        if (!(str(c.cueId) in cues)) continue;
        const note = noteText(c.note);
        if (note) clip.note = note;
        else delete clip.note;
        for (const k of ["startOnly", "hidden", "follow", "followAuto"]) if (c[k] !== true) delete clip[k];
        if (isNum(c.followSecs) && Number(c.followSecs) > 0) clip.followSecs = Number(c.followSecs);
        else delete clip.followSecs;
        if (!isFollowMode(c.followMode)) delete clip.followMode;
        const fc = followClipList(c.followClips);
        if (fc) clip.followClips = fc;
        else delete clip.followClips;
      }
      clips[id] = clip as Clip;
      const cueId = clip.cueId as string | null;
      if (cueId && cueId in cues && !placed.has(cueId)) {
        placed.add(cueId);
        children.get(folder.id)!.push(cueId);
      }
    }
  for (const id of Object.keys(cues)) if (!placed.has(id)) children.get(folders[0]!.id)!.push(id);
  folders = folders.map((f) => ({ ...f, children: children.get(f.id)! }));

  const withKeyframes = new Set(Object.values(clips).filter((c) => c.keyframes && c.keyframes.length).map((c) => c.cueId));
  for (const c of Object.values(cues))
    if (c.mode !== "trigger" && c.mode !== "hold" && c.mode !== "float") c.mode = isFloatAddress(c.oscAddress) || withKeyframes.has(c.id) ? "float" : "trigger";

  const outs = recs(d.resolumeInstances).map((o) => ({
    ...without(o, "connecting"),
    id: str(o.id) || shortId(),
    name: str(o.name, "OSC Out"),
    host: str(o.host, "127.0.0.1"),
    port: portOr(o.port, 7001),
    connected: Boolean(o.connected),
  }));
  const ins = recs(d.oscInputs).map((o) => ({ ...o, id: str(o.id) || shortId(), name: str(o.name, "OSC In"), host: str(o.host, "0.0.0.0"), port: portOr(o.port, 7000) }));

  const ltc = { ...current.ltc, ...(isRec(d.ltc) ? without(d.ltc, "reading", "generating", "locked") : {}), reading: false, generating: false, locked: false };
  if (!(isNum(ltc.frames) && Number(ltc.frames) > 0)) ltc.frames = fps;

  const active = folderById.get(str(d.activeFolderId)) ? str(d.activeFolderId) : folders[0]!.id;
  const activeFolder = folders.find((f) => f.id === active)!;
  const panels = isRec(d.panels) ? { ...current.panels, ...(without(d.panels, "touchosc") as Record<string, boolean>), touchosc: current.panels.touchosc ?? false } : current.panels;

  return {
    projectName: str(d.projectName, t("store.untitledProject")),
    fps,
    offsetFrames: activeFolder.offsetFrames,
    tracks: activeFolder.tracks,
    ltc: ltc as DocumentState["ltc"],
    panels,
    folders,
    cues,
    clips,
    musicLibrary,
    resolumeInstances: outs.length ? (outs as DocumentState["resolumeInstances"]) : current.resolumeInstances.map((o) => ({ ...o, connecting: false })),
    oscInputs: ins.length ? (ins as DocumentState["oscInputs"]) : current.oscInputs,
    oscOutputs: Array.isArray(d.oscOutputs) ? (recs(d.oscOutputs) as DocumentState["oscOutputs"]) : current.oscOutputs,
    oscAddresses: Array.isArray(d.oscAddresses) && d.oscAddresses.length ? (recs(d.oscAddresses) as DocumentState["oscAddresses"]) : current.oscAddresses,
    activeFolderId: active,
  };
}

// Blob addresses the old state held that the new one no longer does.
export function releasedAudioUrls(prev: CoreState, next: CoreState): string[] {
  const held = (s: CoreState) => {
    const out = new Set<string>();
    const add = (v: unknown) => typeof v === "string" && v.startsWith("blob:") && out.add(v);
    s.musicLibrary.forEach((m) => add(m.url));
    Object.values(s.clips).forEach((c) => add(c.audioUrl));
    for (const cb of [s.clipsClipboard, s.musicClipboard]) if (Array.isArray(cb)) cb.forEach((x: Rec) => (add(x?.url), add(x?.audioUrl)));
    return out;
  };
  const now = held(next);
  return [...held(prev)].filter((u) => !now.has(u));
}

// Set-up of other modules that must forget running state when a project is replaced (holds, fired marks, the
// LTC drive, learn sessions).
export const stopHooks: (() => void)[] = [];

export function documentActions(api: CoreApi) {
  const { getState: get, setState: set } = api;
  const clockTo = (fps: number, offset: number) => {
    deps.bridge.tcSetFps(Math.round(fps) || 30).catch(() => undefined);
    deps.bridge.tcSetOffset(offset || 0).catch(() => undefined);
  };
  const release = (prev: CoreState) => deps.releaseAudioUrls(releasedAudioUrls(prev, get()), 2500);

  const ensureStopped = () => {
    deps.bridge.tcStop().catch(() => undefined);
    deps.bridge.tcSeek(0, { scrub: true }).catch(() => undefined);
    for (const hook of stopHooks) {
      try {
        hook();
      } catch {
        /* a failing hook does not stop the load */
      }
    }
    dropPendingEdit();
  };

  const parse = (doc: unknown, urls: Record<string, string>) => {
    const msg = validateProjectData(doc);
    if (msg) throw new Error(msg);
    return normalizeProject(doc as Rec, urls, get());
  };

  return {
    exportProject: (opts?: { projectName?: string | null }) => exportProject(get(), opts),
    validateProjectData,
    _normalizeProject: (doc: Rec, urls: Record<string, string> = {}) => normalizeProject(doc, urls, get()),
    _ensureStopped: ensureStopped,
    importProject: (doc: unknown, opts: { audioUrls?: Record<string, string> } = {}) => {
      const v = parse(doc, opts.audioUrls ?? {});
      const prev = get();
      ensureStopped();
      suppressed(() => set({ ...v, ...resetOnLoad() }));
      release(prev);
      clockTo(v.fps, v.offsetFrames);
    },
    applySyncedShow: (doc: unknown, opts: { audioUrls?: Record<string, string> } = {}) => {
      const v = parse(doc, opts.audioUrls ?? {});
      const s = get();
      const has = (id: string | null) => !!id && v.folders.some((f) => f.id === id);
      const activeFolderId = has(s.activeFolderId) ? s.activeFolderId : v.activeFolderId;
      const playingFolderId = has(s.playingFolderId) ? s.playingFolderId : s.playingFolderId ? activeFolderId : null;
      const keep = ["audioInput", "inputDeviceId", "channel", "audioOutput", "outputDeviceId", "multitrackEnable", "oscInputPort", "oscInputIp", "delayMs", "videoMs", "reading", "generating", "locked"] as const;
      const ltc = { ...v.ltc };
      for (const k of keep) (ltc as Rec)[k] = s.ltc[k];
      const connecting = new Map(s.resolumeInstances.map((o) => [o.id, o.connecting]));
      const byId = (id: string | null) => v.folders.find((f) => f.id === id);
      const active = byId(activeFolderId)!;
      suppressed(() =>
        set({
          projectName: v.projectName, fps: v.fps, folders: v.folders, cues: v.cues, clips: v.clips, musicLibrary: v.musicLibrary,
          resolumeInstances: v.resolumeInstances.map((o) => ({ ...o, connecting: connecting.get(o.id) ?? false })),
          oscOutputs: v.oscOutputs, oscAddresses: v.oscAddresses, ltc, activeFolderId, playingFolderId,
          offsetFrames: (byId(playingFolderId) ?? active).offsetFrames, tracks: active.tracks,
          selectedClipIds: s.selectedClipIds.filter((id) => id in v.clips),
          selectedClipId: s.selectedClipId && s.selectedClipId in v.clips ? s.selectedClipId : null,
          selectedCueIds: s.selectedCueIds.filter((id) => id in v.cues),
          selectedCueId: s.selectedCueId && s.selectedCueId in v.cues ? s.selectedCueId : null,
          selectedKeyframe: null, selectedKeyframeIdx: null,
          dirty: false, followModes: {}, _history: [], _future: [],
        }),
      );
      release(s);
      if (!get().running && !get().ltc.reading) clockTo(v.fps, get().offsetFrames);
    },
    newProject: () => {
      ensureStopped();
      const main = newFolder(t("store.mainFolderName"));
      const prev = get();
      suppressed(() =>
        set({
          ...resetOnLoad(),
          projectName: t("store.untitledProject"), fps: 30, offsetFrames: 0, folders: [main], cues: {}, clips: {}, activeFolderId: main.id,
          ltcInfo: defaultLtcInfo(), tracks: main.tracks, musicLibrary: [], oscLog: [], oscAddresses: defaultAddressPresets(),
          ltc: { ...prev.ltc, reading: false, generating: false, locked: false },
        }),
      );
      release(prev);
      clockTo(30, 0);
    },
    collectAudioRefs: (): string[] => {
      const s = get();
      const ids = new Set<string>();
      const add = (v: unknown) => {
        const id = audioRefId(v);
        if (id) ids.add(id);
      };
      const scan = (lib: MusicItem[], clips: Record<string, Clip>) => {
        lib.forEach((m) => add(m.dataUrl));
        Object.values(clips).forEach((c) => add(c.audioData));
      };
      scan(s.musicLibrary, s.clips);
      for (const snap of [...s._history, ...s._future, pendingSnapshot()]) if (snap) scan(snap.musicLibrary, snap.clips);
      for (const cb of [s.clipsClipboard, s.musicClipboard]) if (Array.isArray(cb)) cb.forEach((x: Rec) => (add(x?.audioData), add(x?.dataUrl)));
      return [...ids];
    },
    markSaved: (o: { seq?: number; projectName?: string } = {}): boolean => {
      const latest = o.seq === undefined || o.seq === edits.seq;
      suppressed(() => {
        const patch: Partial<CoreState> = {};
        if (o.projectName !== undefined && o.projectName !== get().projectName) patch.projectName = o.projectName;
        if (latest) patch.dirty = false;
        set(patch);
      });
      return latest;
    },
  };
}
