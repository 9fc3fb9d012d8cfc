// The transport: plays one folder at a time on the internal clock, keeps every folder's playhead, follows clock
// ticks, and converts stored frames when the frame rate changes. While LTC is read it does nothing (the LTC
// drive moves the playhead). Clock command failures are ignored: the interface state changes regardless.
import type { Bridge } from "../bridge/bridge";
import { resetFired } from "../cues/fired";
import type { Firing } from "../cues/firing";
import type { NativePush } from "../cues/nativePush";
import { folderEnd, folderPlayhead, clipsOfFolder, numberOr } from "../store/helpers";
import type { CoreApi, CoreState } from "../store/types";

type ClockBridge = Pick<Bridge, "tcStart" | "tcStop" | "tcSeek" | "tcSetFps" | "tcSetOffset" | "clockSeeks">;
type History = { pushHistory(): void; _beginEdit(): void };

export const SEEK_GUARD_MS = 500;

const quiet = (p: Promise<unknown>) => p.catch(() => undefined);
const roundFps = (fps: unknown) => Math.round(numberOr(fps, 30)) || 30;

// Timecode values keep their seconds and scale their frame part; time values keep their time.
export const convertTimecode = (v: number, a: number, o: number) => {
  const t = Math.max(0, Math.round(v));
  return Math.floor(t / a) * o + Math.min(o - 1, Math.round(((t % a) * o) / a));
};
export const convertTime = (v: number, a: number, o: number) => Math.max(0, Math.round((v * o) / a));

export function folderAtEnd(s: CoreState, folderId: string, frame: number): boolean {
  const { end, hasMusic } = folderEnd(clipsOfFolder(s.clips, folderId));
  return hasMusic && end > 0 && frame >= end;
}

export function createTransport(api: CoreApi, bridge: ClockBridge, fire: Firing, native: Pick<NativePush, "chase" | "push" | "prefireIds">, history: History, setActiveFolder: (id: string) => void, now = () => Date.now()) {
  const S = () => api.getState();
  const set = (p: Partial<CoreState>) => api.setState(p);
  const m = { lastPassFrame: null as number | null, lastTickFrame: null as number | null, lastUiAt: 0, seekGuard: null as { f: number; until: number } | null, positionedFolder: null as string | null };
  const ltc = () => S().ltc.reading;
  const exists = (id: string | null | undefined) => !!id && S().folders.some((f) => f.id === id);
  const heads = (id: string, v: number) => ({ ...S().folderPlayheads, [id]: v });
  // The live frame: the last clock tick while running (the store's frame lags it by up to 25 ms), else the store's.
  const runningFrame = () => (S().running && m.lastTickFrame !== null ? m.lastTickFrame : S().currentFrame);
  const selfFiring = () => !native.chase.on;

  function setCurrentFrame(n: unknown) {
    const r = Math.max(0, Math.round(numberOr(n, 0)));
    const s = S();
    if (s.ltc.reading) {
      if (s.currentFrame !== r) set({ currentFrame: r });
      return;
    }
    const fps = roundFps(s.fps);
    if (s.running) {
      if (m.seekGuard) {
        if (now() < m.seekGuard.until && Math.abs(r - m.seekGuard.f) > Math.max(2, fps / 2)) return;
        m.seekGuard = null;
      }
      const e = m.lastPassFrame ?? r;
      if (selfFiring()) {
        if (r < e || r - e > fps * 10) {
          resetFired();
          fire.fireCrossed(r, r, { land: true });
        } else if (r !== e) fire.fireCrossed(e, r);
      }
      m.lastPassFrame = r;
      if (selfFiring()) fire.sendKeyframedOsc(r);
      m.lastTickFrame = r;
    } else {
      m.lastPassFrame = m.lastTickFrame = null;
    }
    const s2 = S();
    if (r !== s2.currentFrame) {
      const forward = r > s2.currentFrame;
      if (!(s2.running && forward && now() - m.lastUiAt < 25)) {
        m.lastUiAt = now();
        set({ currentFrame: r, ...(s2.running && s2.playingFolderId ? { folderPlayheads: heads(s2.playingFolderId, r) } : {}) });
      }
    }
    const s3 = S();
    const folderId = s3.playingFolderId ?? s3.activeFolderId;
    if (s3.running && folderId) {
      const { end, hasMusic } = folderEnd(clipsOfFolder(s3.clips, folderId));
      if (hasMusic && end > 0 && r >= end) {
        fire.releaseAllHolds();
        m.lastPassFrame = m.lastTickFrame = null;
        set({ currentFrame: end, running: false, transportMode: "paused", folderPlayheads: heads(folderId, end) });
        void quiet(bridge.tcStop()).then(() => quiet(bridge.tcSeek(end)));
      }
    }
  }

  // `clock` false: the page's side only (a start whose clock is already at the frame).
  function seekTo(n: number, clock = true) {
    if (ltc()) return;
    const i = Math.max(0, Math.round(numberOr(n, 0)));
    resetFired();
    native.prefireIds.clear();
    const s = S();
    const folderId = s.playingFolderId ?? s.activeFolderId;
    if (s.running) {
      m.lastTickFrame = m.lastPassFrame = i;
      m.seekGuard = { f: i, until: now() + SEEK_GUARD_MS };
    } else m.lastTickFrame = m.lastPassFrame = null;
    m.lastUiAt = 0;
    set({ currentFrame: i, ...(folderId ? { folderPlayheads: heads(folderId, i) } : {}) });
    if (s.running && selfFiring()) fire.fireCuesAtFrame(i);
    if (clock) void quiet(bridge.tcSeek(i));
  }

  async function playFrom(folderId: string, frame: number) {
    if (ltc() || !exists(folderId)) return;
    const i = Math.max(0, Math.round(numberOr(frame, 0)));
    m.positionedFolder = null;
    resetFired();
    await quiet(bridge.tcStop());
    await quiet(bridge.tcSetFps(roundFps(S().fps)));
    const folder = S().folders.find((f) => f.id === folderId)!;
    const a = folder.offsetFrames || 0;
    if (S().activeFolderId === folderId && S().offsetFrames !== a) set({ offsetFrames: a });
    await quiet(bridge.tcSetOffset(a));
    await startPlaying(folderId, i, { folderPlayheads: heads(folderId, i) });
  }

  // The common end of playFrom and resume: the engine learns the playing folder before the clock runs, and
  // takes the schedule before the page's own pass looks at the start frame: with the install still in flight
  // the page would fire the clip under the playhead itself, and the engine again once its clock runs. The
  // schedule is pushed for the playing state before the store takes it, and the start is sent before: the
  // window's redraw for the playing state (the first one after opening a show costs a cold page hundreds of
  // milliseconds) then runs while the clock starts instead of ahead of it.
  async function startPlaying(folderId: string, frame: number, extra: Partial<CoreState> = {}) {
    await quiet(bridge.tcSeek(frame));
    const seeks = bridge.clockSeeks();
    const playing: Partial<CoreState> = { playingFolderId: folderId, running: true, transportMode: "playing", currentFrame: frame, ...extra };
    await native.push(playing);
    // A seek sent meanwhile (by an edit, a new show, the transport) moved the clock off the start frame.
    if (bridge.clockSeeks() !== seeks) void quiet(bridge.tcSeek(frame));
    const started = quiet(bridge.tcStart());
    set(playing);
    seekTo(frame, false);
    await started;
  }

  async function resume() {
    if (ltc()) return;
    const s = S();
    const folderId = exists(s.playingFolderId) ? s.playingFolderId! : exists(s.activeFolderId) ? s.activeFolderId : null;
    if (!folderId) return;
    m.positionedFolder = null;
    const n = folderPlayhead(s, folderId);
    await quiet(bridge.tcSetFps(roundFps(s.fps)));
    await startPlaying(folderId, n);
  }

  async function pause() {
    if (ltc()) return;
    const s = S();
    if (!s.running) {
      if (s.transportMode === "playing") set({ transportMode: "paused" });
      return;
    }
    const t = runningFrame();
    set({ running: false, transportMode: "paused", currentFrame: t, ...(s.playingFolderId ? { folderPlayheads: heads(s.playingFolderId, t) } : {}) });
    fire.releaseAllHolds();
    await quiet(bridge.tcStop());
    await quiet(bridge.tcSeek(t));
  }

  async function stop() {
    if (ltc()) return;
    m.positionedFolder = null;
    set({ running: false, transportMode: "stopped", playingFolderId: null, folderPlayheads: {}, currentFrame: 0 });
    resetFired();
    await quiet(bridge.tcStop());
    await quiet(bridge.tcSeek(0));
  }

  const activeOrFirst = () => {
    const s = S();
    return exists(s.activeFolderId) ? s.activeFolderId : (s.folders[0]?.id ?? null);
  };

  async function playSmart() {
    if (ltc()) return;
    const A = activeOrFirst();
    if (!A) return;
    const s = S();
    const P = exists(s.playingFolderId) ? s.playingFolderId : null;
    const headA = folderPlayhead(s, A);
    if (s.running) {
      if (P === A || folderAtEnd(s, A, headA)) return;
      return playFrom(A, headA);
    }
    if (s.transportMode === "paused" && P && (P === A || m.positionedFolder !== A)) {
      if (!folderAtEnd(s, P, folderPlayhead(s, P))) return resume();
      if (P === A) return;
    }
    if (!folderAtEnd(s, A, headA)) return playFrom(A, headA);
  }

  async function playFolder(folderId: string) {
    if (ltc() || !exists(folderId)) return;
    const s = S();
    if (s.playingFolderId === folderId) {
      if (!s.running && !folderAtEnd(s, folderId, folderPlayhead(s, folderId))) return resume();
      return;
    }
    const keep = m.positionedFolder === folderId || (!s.playingFolderId && s.activeFolderId === folderId);
    if (keep && folderAtEnd(s, folderId, folderPlayhead(s, folderId))) return;
    if (s.running) await pause();
    setActiveFolder(folderId);
    return playFrom(folderId, keep ? folderPlayhead(S(), folderId) : 0);
  }

  function parkFolder(folderId: string, frame: number) {
    const s = S();
    const folder = s.folders.find((f) => f.id === folderId);
    if (!folder || s.running || ltc()) return;
    const o = Math.max(0, Math.round(numberOr(frame, 0)));
    let ph = { ...s.folderPlayheads };
    if (s.playingFolderId && s.playingFolderId !== folderId) ph[s.playingFolderId] = folderPlayhead(s, s.playingFolderId);
    ph = { ...ph, [folderId]: o };
    m.lastPassFrame = m.lastTickFrame = null;
    const offset = folder.offsetFrames || 0;
    set({ transportMode: "stopped", playingFolderId: null, currentFrame: o, offsetFrames: offset, folderPlayheads: ph });
    void quiet(bridge.tcSetOffset(offset));
    void quiet(bridge.tcStop());
    void quiet(bridge.tcSeek(o, { scrub: false }));
    resetFired();
  }

  function setFolderPlayhead(folderId: string, frame: number) {
    const v = Math.max(0, Math.round(numberOr(frame, 0)));
    if (S().folderPlayheads[folderId] !== v) set({ folderPlayheads: heads(folderId, v) });
  }

  function seek(frame: number) {
    if (ltc()) return;
    const n = Math.max(0, Math.round(numberOr(frame, 0)));
    const s = S();
    const activeOk = exists(s.activeFolderId);
    if (s.playingFolderId && s.playingFolderId !== s.activeFolderId) {
      if (!s.running && activeOk) {
        m.positionedFolder = null;
        return parkFolder(s.activeFolderId, n);
      }
      setFolderPlayhead(s.activeFolderId, n);
      if (activeOk) m.positionedFolder = s.activeFolderId;
      return;
    }
    seekTo(n);
    if (!s.running) setFolderPlayhead(s.activeFolderId, n);
  }

  function nudge(seconds: number) {
    if (ltc()) return;
    const s = S();
    const from = s.activeFolderId === s.playingFolderId && s.running ? runningFrame() : folderPlayhead(s, s.activeFolderId);
    seek(Math.max(0, from + Math.round(seconds * roundFps(s.fps))));
  }

  async function setFps(rate: number) {
    if (!(Number.isFinite(rate) && rate > 0)) return;
    const s = S();
    const a = roundFps(s.fps);
    const o = roundFps(rate);
    if (rate !== s.fps || rate !== s.ltc.frames) {
      if (a !== o) history.pushHistory();
      const patch: Partial<CoreState> = { fps: rate, ltc: { ...S().ltc, frames: rate } };
      if (a !== o) {
        const cur = S();
        patch.offsetFrames = convertTimecode(cur.offsetFrames, a, o);
        patch.folders = cur.folders.map((f) => (typeof f.offsetFrames === "number" ? { ...f, offsetFrames: convertTimecode(f.offsetFrames, a, o) } : f));
        patch.clips = Object.fromEntries(
          Object.entries(cur.clips).map(([id, c]) => [id, { ...c, startFrame: convertTime(c.startFrame, a, o), durationFrames: Math.max(1, convertTime(c.durationFrames, a, o)) }]),
        );
        patch.cues = Object.fromEntries(
          Object.entries(cur.cues).map(([id, c]) => [
            id,
            {
              ...c,
              ...(typeof c.triggerFrame === "number" ? { triggerFrame: convertTime(c.triggerFrame, a, o) } : {}),
              ...(typeof c.durationFrames === "number" ? { durationFrames: Math.max(1, convertTime(c.durationFrames, a, o)) } : {}),
            },
          ]),
        );
        patch.currentFrame = convertTime(cur.currentFrame, a, o);
        patch.folderPlayheads = Object.fromEntries(Object.entries(cur.folderPlayheads).map(([id, v]) => [id, convertTime(v, a, o)]));
        const active = patch.folders.find((f) => f.id === cur.activeFolderId);
        if (active) patch.tracks = active.tracks;
      }
      set(patch);
    }
    m.lastPassFrame = m.lastTickFrame = null;
    await quiet(bridge.tcSetFps(o));
    if (a !== o) {
      await quiet(bridge.tcSeek(S().currentFrame));
      await quiet(bridge.tcSetOffset(S().offsetFrames));
    }
  }

  async function setOffsetFrames(frames: number) {
    const r = Math.max(0, Math.round(numberOr(frames, 0)));
    const s = S();
    const active = s.folders.find((f) => f.id === s.activeFolderId);
    if (s.offsetFrames !== r || (active && active.offsetFrames !== r)) {
      history._beginEdit();
      set({ offsetFrames: r, folders: s.folders.map((f) => (f.id === s.activeFolderId ? { ...f, offsetFrames: r } : f)) });
    }
    await quiet(bridge.tcSetOffset(r));
  }

  const transport = {
    play: () => {
      const A = activeOrFirst();
      return A ? playFrom(A, 0) : Promise.resolve();
    },
    playSmart, playFolder, playFrom, resume, pause, stop, seek, nudge,
    get running() {
      return S().running;
    },
    get currentFrame() {
      return S().currentFrame;
    },
    get fps() {
      return S().fps;
    },
  };

  // A project replaced: the frames last seen and the seek guard belong to the old one.
  function forgetRunning() {
    m.lastPassFrame = m.lastTickFrame = null;
    m.seekGuard = null;
  }

  return { transport, setCurrentFrame, seekTo, parkFolder, setFolderPlayhead, setFps, setOffsetFrames, runningFrame, forgetRunning, state: m };
}

export type TransportModule = ReturnType<typeof createTransport>;
