// A song element played by the host: the page's song playback drives it like an audio element, while the
// host plays the stored song on an output the web view cannot reach. Its position runs on the page's clock
// from the moment the host confirmed a start, so the sync pass reads it without asking the host; every
// operation goes to the host in the order the page made it.
import type { HostSongs } from "../../shell/host";
import type { SongElement } from "./songPlayback";

export interface HostSongSpec {
  songs: HostSongs;
  player: string; // unique per element, so a rebuilt element never meets its predecessor's late calls
  song: string; // the store id of the song's bytes
  device: string; // the output's name as the device list shows it
  duration: number; // seconds; 0 or less when unknown
  now: () => number; // milliseconds
}

// Refusals that the playback treats as "not started, try again later" without calling them blocked.
const abort = (why: unknown) => Object.assign(new Error(String(why)), { name: "AbortError" });

export function hostSongElement(spec: HostSongSpec): SongElement {
  const { songs, player, song, device, now } = spec;
  const listeners = new Map<string, ((e: Event) => void)[]>();
  let queue: Promise<unknown> = Promise.resolve();
  let stopped = true;
  let base = 0;
  let since = 0;
  let closed = false;
  const run = <T>(op: () => Promise<T>): Promise<T> => {
    const p = queue.then(op);
    queue = p.catch(() => undefined);
    return p;
  };
  const fire = (type: string) => {
    for (const fn of listeners.get(type) ?? []) fn(new Event(type));
  };
  const position = () => {
    const t = stopped ? base : base + (now() - since) / 1000;
    return spec.duration > 0 ? Math.min(t, spec.duration) : t;
  };
  const ended = () => spec.duration > 0 && position() >= spec.duration;

  return {
    src: "",
    playbackRate: 1,
    volume: 1,
    muted: false,
    preload: "auto",
    get currentTime() {
      return position();
    },
    set currentTime(v: number) {
      const to = Math.max(0, Number(v) || 0);
      base = to;
      since = now();
      if (stopped) return;
      // The host moves only when the seek reaches it, maybe after a slow start: the song runs from its answer.
      void run(() => songs.seek({ player, position: to })).then(
        () => {
          if (!stopped && base === to) since = now();
        },
        () => undefined,
      );
    },
    get paused() {
      return stopped || ended();
    },
    get ended() {
      return ended();
    },
    get duration() {
      return spec.duration > 0 ? spec.duration : NaN;
    },
    play() {
      if (closed) return Promise.reject(abort("closed"));
      if (ended()) base = 0;
      // Like an audio element it counts as playing at once; a pause meanwhile reaches the host after the start.
      const from = position();
      base = from;
      since = now();
      stopped = false;
      return run(() => songs.play({ player, song, device, position: from })).then(
        () => {
          // The sound starts now, whatever time the host took to load the song.
          if (!stopped && base === from) since = now();
        },
        (err: unknown) => {
          stopped = true;
          fire("error");
          throw abort(err);
        },
      );
    },
    pause() {
      if (stopped) return;
      base = position();
      stopped = true;
      void run(() => songs.pause({ player })).catch(() => undefined);
    },
    load() {},
    removeAttribute(name: string) {
      if (name !== "src" || closed) return;
      closed = true;
      stopped = true;
      void run(() => songs.close({ player })).catch(() => undefined);
    },
    addEventListener(type: string, fn: (e: Event) => void) {
      listeners.set(type, [...(listeners.get(type) ?? []), fn]);
    },
  };
}
