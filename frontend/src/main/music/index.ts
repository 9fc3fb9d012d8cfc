// The window's song playback and the timeline's song hooks, started with the window's engine.
import { pushLog } from "../store/log";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { debugEnabled } from "../frame/debug";
import { installMusicHooks } from "./hooks";
import { layoutCount, notesLaneLayout } from "./notesLayout";
import { clipsOfFolder } from "../store/helpers";
import { bridge } from "../bridge";
import { hostSongElement } from "./hostSong";
import { createSongPlayback, type SongElement, type SongPlayback } from "./songPlayback";
import { songWaveNow } from "../audio";

const api = useStore as unknown as CoreApi;
let current: SongPlayback | null = null;
let players = 0;

// The page's audio context, made and started as the window's playback starts; every press resumes it (a web view
// may keep a context suspended until the first press). Starting one sets up the web view's audio output: in the
// desktop host a media pipeline and a connection to the sound server, hundreds of milliseconds on the page's only
// thread, which on the first press held up that press's GO by as much.
function pageAudioContext() {
  let ctx: AudioContext | null = null;
  const resume = () => {
    try {
      const Ctx = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
      if (!ctx && Ctx) ctx = new Ctx();
      if (ctx?.state === "suspended") void ctx.resume().catch(() => undefined);
    } catch {
      /* no web audio: the elements still play */
    }
  };
  resume();
  return { resume, close: () => void ctx?.close().catch(() => undefined) };
}

const canChooseOutput = () => typeof HTMLMediaElement !== "undefined" && "setSinkId" in HTMLMediaElement.prototype && !!navigator.mediaDevices?.enumerateDevices;

export function startSongs(liveFrame: () => number): () => void {
  installMusicHooks();
  const onPress = (fn: () => void) => {
    window.addEventListener("pointerdown", fn, true);
    window.addEventListener("keydown", fn, true);
    return () => {
      window.removeEventListener("pointerdown", fn, true);
      window.removeEventListener("keydown", fn, true);
    };
  };
  const pb = createSongPlayback({
    api,
    liveFrame,
    makeElement: () => new Audio() as unknown as SongElement,
    now: () => performance.now(),
    later: (fn, ms) => {
      const id = setTimeout(fn, ms);
      return () => clearTimeout(id);
    },
    every: (fn, ms) => {
      const id = setInterval(fn, ms);
      return () => clearInterval(id);
    },
    log: (dir, msg) => pushLog(api, dir, msg),
    listOutputs: canChooseOutput()
      ? async () => (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === "audiooutput").map((d) => ({ deviceId: d.deviceId, label: d.label }))
      : null,
    hostSongs: () => bridge.hostSongs(),
    makeHostElement: (songs, clip, song, device) =>
      hostSongElement({ songs, player: `${clip.id}.${++players}`, song, device, duration: clip.audioDuration ?? 0, now: () => performance.now() }),
    onPress,
    audioContext: pageAudioContext(),
    debug: debugEnabled(),
  });
  current = pb;
  return () => {
    pb.stop();
    if (current === pb) current = null;
  };
}

// Entries of the debug global: element states, their recent events, pass figures and the lane's layout count.
export const songDebug = {
  music: () => current?.debug.music() ?? [],
  musicEv: () => current?.debug.musicEv() ?? [],
  musicStats: () => ({ ...(current?.debug.musicStats() ?? { passes: 0, writes: 0, passMs: [] }), notesLayouts: layoutCount() }),
  // The mean time of one notes lane layout of the viewed folder, over 20 runs.
  notesLayoutMs: () => {
    const s = useStore.getState();
    const clips = clipsOfFolder(s.clips, s.activeFolderId);
    const t0 = performance.now();
    for (let i = 0; i < 20; i++) notesLaneLayout(clips, s.musicLibrary, s.fps, s.zoom);
    return (performance.now() - t0) / 20;
  },
  // Columns of a song's waveform overview once the timeline has it, else 0.
  songWaveColumns: (musicId: string) => {
    const song = useStore.getState().musicLibrary.find((m) => m.id === musicId);
    return (song && songWaveNow(song)?.n) || 0;
  },
};
