// Song playback: one audio element per music clip with an address, kept in step with the transport by sync
// passes (on store changes and every 100 ms while running). Elements are driven through `SongElement`, so the
// page gives real audio elements and tests give fakes with a fake clock.
import { t } from "../../shared/texts/lang";
import type { HostSongs } from "../../shell/host";
import { audioRefId } from "../audio/audioRefs";
import type { Clip } from "../store/records";
import type { CoreApi, CoreState } from "../store/types";
import {
  clipSpot, decide, isJump, JUMP_WINDOW_MS, PARK_MS, PARK_TOL, PASS_SPACING_MS, RETRY_MS, runAfterRestart, RUNNING_TICK_MS, songDuration, type SyncMode,
} from "./syncRules";

export interface SongElement {
  src: string;
  currentTime: number;
  readonly paused: boolean;
  readonly ended: boolean;
  readonly duration: number;
  playbackRate: number;
  volume: number;
  muted: boolean;
  preload: string;
  play(): Promise<void>;
  pause(): void;
  load(): void;
  removeAttribute(name: string): void;
  addEventListener(type: string, fn: (e: Event) => void, opts?: { once?: boolean }): void;
  setSinkId?(id: string): Promise<void>;
}

export interface OutputDevice {
  deviceId: string;
  label: string;
}

export interface PlaybackEnv {
  api: Pick<CoreApi, "getState" | "subscribe">;
  // The transport's live frame while it runs.
  liveFrame(): number;
  makeElement(): SongElement;
  now(): number;
  later(fn: () => void, ms: number): () => void;
  every(fn: () => void, ms: number): () => void;
  log(dir: "!" | "·", msg: string): void;
  // Audio outputs, when the web view lets an element choose one; null when it cannot.
  listOutputs: (() => Promise<OutputDevice[]>) | null;
  // The host's own song players, for a chosen output the web view cannot reach; null where there are none.
  hostSongs(): Promise<HostSongs | null>;
  // An element the host plays on the named output.
  makeHostElement(songs: HostSongs, clip: Clip, song: string, device: string): SongElement;
  // Presses in the window (pointer or key), seen first; answers the unsubscribe.
  onPress(fn: () => void): () => void;
  // Creates (once) and resumes a suspended audio context; closes it when asked.
  audioContext: { resume(): void; close(): void };
  debug: boolean;
}

interface Rec {
  clipId: string;
  url: string;
  el: SongElement;
  mode: SyncMode;
  checkedAt: number;
  lockedAt: number;
  // Where and when it was last started or moved by a start correction, until it is seen running (from null).
  waitFrom: number | null;
  waitAt: number;
  lead: number;
  corrections: number;
  blocked: boolean;
  triedAt: number;
  retried: boolean;
  logged: boolean;
  blockLogged: boolean;
}

const EVENT_KINDS = ["loadstart", "emptied", "error", "abort", "ended", "seeking", "seeked", "pause", "play", "playing", "stalled", "waiting"];
const EVENT_CAP = 400;

// The output whose label is the name, or whose label before " (" lies in the name. Empty labels (the web view
// hides them until media access is granted) and empty heads never match, so songs stay on "default" then.
export function outputByName(outputs: readonly OutputDevice[], name: string): string | null {
  if (!name) return null;
  for (const o of outputs) {
    const label = o.label ?? "";
    const head = label.split(" (")[0]!.trim();
    if (label && (label === name || (head && name.includes(head)))) return o.deviceId;
  }
  return null;
}

// Where songs sound: the page's elements on a device the web view lists (null: its default), or the host's
// players on an output the web view cannot reach.
type Route = { kind: "page"; device: string | null } | { kind: "host"; songs: HostSongs; device: string };

// The store id of a music clip's song: its own reference, else its library song's.
function songIdOf(clip: Clip, library: readonly { id: string; dataUrl?: string | null }[]): string | null {
  return audioRefId(clip.audioData) ?? audioRefId(library.find((m) => m.id === clip.musicId)?.dataUrl);
}

export function createSongPlayback(env: PlaybackEnv) {
  const S = () => env.api.getState();
  const recs = new Map<string, Rec>();
  let route: Route = { kind: "page", device: null };
  let deviceGen = 0;
  let inPass = false;
  let lastPassAt = -Infinity;
  let lastKey = "";
  let lastClips: CoreState["clips"] | null = null;
  let musicClips: Clip[] = [];
  let prev: { frame: number; at: number; playing: boolean } | null = null;
  let jumpAt = -Infinity;
  let trailing: (() => void) | null = null;
  const events: { t: number; type: string; clip: string; pos: number }[] = [];
  const stats = { passes: 0, writes: 0, passMs: [] as number[] };

  const record = (type: string, clipId: string, el: SongElement | null) => {
    if (!env.debug) return;
    if (events.length >= EVENT_CAP) events.splice(0, EVENT_CAP / 2);
    events.push({ t: env.now(), type, clip: clipId, pos: el ? el.currentTime : 0 });
  };
  const seekEl = (el: SongElement, to: number) => {
    el.currentTime = to;
    stats.writes++;
  };
  const current = (r: Rec) => recs.get(r.clipId) === r && S().clips[r.clipId]?.audioUrl === r.url;

  const discard = (r: Rec) => {
    try {
      r.el.pause();
      r.el.removeAttribute("src");
      r.el.load();
    } catch {
      /* an element that is already gone */
    }
  };

  const onError = (r: Rec) => {
    if (!current(r)) return;
    const clip = S().clips[r.clipId];
    if (!r.retried) {
      r.retried = true;
      const pos = r.el.currentTime;
      env.later(() => {
        if (!current(r)) return;
        r.el.addEventListener("loadedmetadata", () => r.el.paused && r.el.currentTime < 0.5 && pos > 0 && seekEl(r.el, pos), { once: true });
        r.el.src = r.url;
        r.el.load();
      }, RETRY_MS);
      return;
    }
    if (r.logged) return;
    r.logged = true;
    env.log("!", t("audio.cannotLoadMusic", { name: clip?.name || r.clipId }));
  };

  const element = (clip: Clip): SongElement => {
    const song = route.kind === "host" ? songIdOf(clip, S().musicLibrary) : null;
    // A song without a stored id (a data URL in the document) can only sound in the page.
    return route.kind === "host" && song ? env.makeHostElement(route.songs, clip, song, route.device) : env.makeElement();
  };

  const make = (clip: Clip, url: string): Rec => {
    const el = element(clip);
    el.preload = "auto";
    el.volume = 1;
    el.muted = false;
    const r: Rec = { clipId: clip.id, url, el, mode: "idle", checkedAt: -Infinity, lockedAt: -Infinity, waitFrom: null, waitAt: -Infinity, lead: 0, corrections: 0, blocked: false, triedAt: -Infinity, retried: false, logged: false, blockLogged: false };
    el.addEventListener("error", () => onError(r));
    if (env.debug) for (const k of EVENT_KINDS) el.addEventListener(k, () => record(k, r.clipId, el));
    record("create", clip.id, null);
    el.src = url;
    if (route.kind === "page" && route.device) el.setSinkId?.(route.device).catch(() => undefined);
    return r;
  };

  // Keeps one element per music clip with an address; a new address rebuilds the clip's element.
  const upkeep = (clips: CoreState["clips"]) => {
    musicClips = Object.values(clips).filter((c) => c.isMusic && typeof c.audioUrl === "string" && c.audioUrl);
    const keep = new Set<string>();
    for (const c of musicClips) {
      keep.add(c.id);
      const r = recs.get(c.id);
      if (r && r.url === c.audioUrl) continue;
      if (r) discard(r);
      recs.set(c.id, make(c, c.audioUrl!));
    }
    for (const [id, r] of recs) if (!keep.has(id)) (discard(r), recs.delete(id));
  };

  const start = (r: Rec, seek: number | null, now: number) => {
    r.mode = "starting";
    r.triedAt = now;
    r.el.playbackRate = 1;
    if (seek !== null) seekEl(r.el, seek);
    r.waitFrom = r.el.currentTime;
    r.waitAt = now;
    r.corrections = 0;
    let p: Promise<void>;
    try {
      p = r.el.play();
    } catch (err) {
      p = Promise.reject(err);
    }
    p.then(
      () => {
        if (recs.get(r.clipId) !== r) return;
        r.mode = "locked";
        r.blocked = false;
        r.checkedAt = env.now();
        // The transport may have stopped while the start was pending (a pause decided meanwhile found the
        // element still paused): a pass now pauses or parks it.
        lastPassAt = -Infinity;
        pass();
      },
      (err: unknown) => {
        if (recs.get(r.clipId) !== r) return;
        r.mode = "idle";
        const name = err instanceof Error || (err && typeof err === "object" && "name" in err) ? String((err as { name: unknown }).name) : String(err);
        if (name === "AbortError") return;
        r.blocked = true;
        if (r.blockLogged) return;
        r.blockLogged = true;
        env.log("!", t("audio.startBlocked", { error: name }));
      },
    );
  };

  // One pending pass at most; it runs whatever the spacing says.
  const passLater = (ms: number) => {
    if (trailing) return;
    trailing = env.later(() => {
      trailing = null;
      lastPassAt = -Infinity;
      pass();
    }, ms);
  };

  const pass = () => {
    if (inPass) return;
    const s = S();
    const now = env.now();
    const key = `${s.transportMode}|${s.running}|${s.playingFolderId}|${s.ltc.reading}`;
    const changed = s.clips !== lastClips || key !== lastKey;
    if (!changed && now - lastPassAt < PASS_SPACING_MS) {
      // The change is not dropped: a seek just after a stop may be the last one for a while.
      passLater(PASS_SPACING_MS - (now - lastPassAt));
      return;
    }
    inPass = true;
    const t0 = performance.now();
    try {
      if (s.clips !== lastClips) upkeep(s.clips);
      lastClips = s.clips;
      lastKey = key;
      lastPassAt = now;
      stats.passes++;
      const playing = s.transportMode === "playing" && s.running;
      const folder = s.playingFolderId ?? s.activeFolderId;
      const frame = playing ? env.liveFrame() : s.currentFrame;
      const fps = Math.round(s.fps) || 30;
      if (playing && prev?.playing && isJump(prev.frame, prev.at, frame, now, fps)) jumpAt = now;
      // The jump test compares with the time the reported frame last moved, so passes between two reports do
      // not count as a stalled transport.
      if (!playing || !prev || prev.frame !== frame || !prev.playing) prev = { frame, at: now, playing };
      const jumpActive = now - jumpAt <= JUMP_WINDOW_MS;
      let parkedOff = false;
      for (const clip of musicClips) {
        const r = recs.get(clip.id);
        if (!r) continue;
        const el = r.el;
        const where = clip.folderId !== folder ? "off" : playing ? "play" : "park";
        const spot = clipSpot(clip, frame, fps, songDuration(el.duration, clip));
        const off = where === "park" && spot.inside && Math.abs(el.currentTime - spot.pos) > PARK_TOL;
        if (r.mode === "locked" && r.waitFrom !== null) {
          const pause = runAfterRestart(r.waitAt, r.waitFrom, now, el.currentTime);
          if (pause !== "waiting") {
            if (pause !== null && r.corrections > 0) r.lead = pause;
            r.waitFrom = null;
            r.lockedAt = now;
          }
        }
        const a = decide({ paused: el.paused, ended: el.ended, currentTime: el.currentTime, mode: r.mode, checkedAt: r.checkedAt, lockedAt: r.lockedAt, waiting: r.waitFrom !== null, lead: r.lead, corrections: r.corrections, blocked: r.blocked, triedAt: r.triedAt }, where, spot, jumpActive, now);
        if (a.kind === "start") start(r, a.seek, now);
        else if (a.kind === "checked") r.checkedAt = now;
        else if (a.kind === "correctStart") {
          seekEl(el, a.to);
          r.checkedAt = r.waitAt = now;
          r.waitFrom = a.to;
          r.corrections++;
        } else if (a.kind === "seek") {
          seekEl(el, a.to);
          r.checkedAt = now;
          if (a.resetRate) el.playbackRate = 1;
        } else if (a.kind === "pause") {
          if (!el.paused) el.pause();
          el.playbackRate = 1;
          r.mode = "idle";
          if (a.seek !== null) {
            seekEl(el, a.seek);
            r.checkedAt = now;
          }
        }
        if (off && !(a.kind === "pause" && a.seek !== null)) parkedOff = true;
      }
      // A parked song left off by the 120 ms spacing (the scrub stopped in between) is placed by a later pass.
      if (parkedOff) passLater(PARK_MS);
    } finally {
      inPass = false;
      stats.passMs.push(performance.now() - t0);
      if (stats.passMs.length > 2000) stats.passMs.splice(0, 1000);
    }
  };

  // The route for the LTC settings' output: the web view's own device when it lists it, else the host's
  // players when the host has them, else the web view's default.
  const chooseRoute = async (): Promise<Route> => {
    const s = S().ltc;
    let id = s.outputDeviceId || null;
    if (!id && s.audioOutput && env.listOutputs) {
      try {
        id = outputByName(await env.listOutputs(), s.audioOutput);
      } catch {
        id = null;
      }
    }
    const songs = await env.hostSongs();
    if (!id && s.audioOutput && songs) return { kind: "host", songs, device: s.audioOutput };
    return { kind: "page", device: env.listOutputs ? id : null };
  };

  const applyDevice = async () => {
    const gen = ++deviceGen;
    const next = await chooseRoute();
    if (gen !== deviceGen) return;
    const rebuild = next.kind !== route.kind || (next.kind === "host" && route.kind === "host" && next.device !== route.device);
    route = next;
    if (rebuild) {
      // Elements of the other kind (or the host's on another output) give way to new ones in place.
      for (const r of recs.values()) discard(r);
      recs.clear();
      lastClips = null;
      lastPassAt = -Infinity;
      pass();
      return;
    }
    if (next.kind === "page" && env.listOutputs) for (const r of recs.values()) r.el.setSinkId?.(next.device ?? "default").catch(() => undefined);
  };

  let stopTick: (() => void) | null = null;
  const unsub = env.api.subscribe((s, old) => {
    pass();
    if (s.running && !stopTick) stopTick = env.every(pass, RUNNING_TICK_MS);
    else if (!s.running && stopTick) (stopTick(), (stopTick = null));
    if (s.ltc.outputDeviceId !== old.ltc.outputDeviceId || s.ltc.audioOutput !== old.ltc.audioOutput) void applyDevice();
  });
  // A press is the gesture the web view waits for: blocked elements are tried again at once.
  const unpress = env.onPress(() => {
    env.audioContext.resume();
    const blocked = [...recs.values()].filter((r) => r.blocked && r.el.paused);
    if (!blocked.length) return;
    for (const r of blocked) r.triedAt = -Infinity;
    lastPassAt = -Infinity;
    pass();
  });
  void applyDevice();
  pass();

  return {
    pass,
    stop: () => {
      unsub();
      unpress();
      stopTick?.();
      trailing?.();
      for (const r of recs.values()) discard(r);
      recs.clear();
      env.audioContext.close();
    },
    debug: {
      music: () =>
        [...recs.values()].map((r) => ({ id: r.clipId, paused: r.el.paused, ended: r.el.ended, position: r.el.currentTime, duration: r.el.duration, retried: r.retried, mode: r.mode })),
      musicEv: () => events.slice(-80),
      musicStats: () => ({ passes: stats.passes, writes: stats.writes, passMs: [...stats.passMs] }),
    },
  };
}

export type SongPlayback = ReturnType<typeof createSongPlayback>;
