// LTC readers: the native reader drives the back end's reader and turns its events into timecode reports; the
// input object tries it first and falls back to the page's own reader. Each start carries a generation, so a
// start overtaken by a newer start or stop undoes itself and ends with "cancelled".
import { inOrder } from "../../shared/inOrder";
import { t } from "../../shared/texts/lang";
import type { Bridge } from "../bridge/bridge";
import { DEFAULT_CHANNEL, ltcConfig, roundedFps } from "./rules";

export interface LtcReport {
  rawFrames?: number;
  pos?: number;
  fps: number;
  drop?: boolean;
  measuredFps?: number;
  jump?: boolean;
  resume?: boolean;
  held?: boolean;
  locked: boolean;
  stop?: boolean;
  level?: number;
}

export type ReportFn = (r: LtcReport) => void;
type Payload = Record<string, unknown>;

export interface ReaderOptions {
  deviceId?: string;
  deviceLabel?: string;
  channel?: number;
  channelLabel?: string;
  fps?: number;
  onStatus?: (p: Payload) => void;
  onCues?: (p: Payload) => void;
}

export interface Reader {
  start(cb: ReportFn, opts: ReaderOptions): Promise<Record<string, unknown>>;
  // Settles once the reader has let go of its input.
  stop(): Promise<void>;
}

export const CANCELLED = "cancelled";
const cancelled = () => new Error(CANCELLED);
export const errorText = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));
const isObj = (v: unknown): v is Payload => typeof v === "object" && v !== null;

type NativeBridge = Pick<Bridge, "ltcStartRead" | "ltcStop" | "onLtcCues" | "onLtcFrame" | "onLtcStop" | "onLtcStatus">;

export function createNativeLtcReader(bridge: NativeBridge): Reader {
  let gen = 0;
  let session: unknown = null;
  // The newest session a start was answered with: until the next start's answer names its own, events of that
  // session or an older one are a stopped reader's last words (read at the old settings), not the new reader's.
  let answered = -Infinity;
  let offs: Promise<() => void>[] = [];
  // The back end runs each start and stop when it arrives, and requests sent close together may arrive the
  // other way round: a start overtaken by a later stop and start would replace the newer reader with one whose
  // session this page ignores, and a stop overtaken by its start would leave a reader running. They go one at
  // a time, each once the one before was answered.
  const inTurn = inOrder();

  function unsubscribe() {
    gen++;
    session = null;
    for (const off of offs) void off.then((f) => f()).catch(() => undefined);
    offs = [];
  }

  function stop(): Promise<void> {
    unsubscribe();
    return inTurn(() => bridge.ltcStop()).then(
      () => undefined,
      () => undefined,
    );
  }

  // A restart only drops the old subscriptions: the back end's start replaces a running reader itself.
  async function start(cb: ReportFn, opts: ReaderOptions) {
    unsubscribe();
    const my = ++gen;
    const fps = roundedFps(opts.fps);
    let seen = false;
    let known = false;
    const current = (p: unknown): p is Payload =>
      my === gen && isObj(p) && Object.keys(p).length > 0 && (known ? p.session === session : !(typeof p.session === "number" && p.session <= answered));
    const swallow = (fn: ((p: Payload) => void) | undefined, p: Payload) => {
      try {
        fn?.(p);
      } catch {
        /* a listener's failure does not stop the reader */
      }
    };
    offs = [
      bridge.onLtcCues((p) => current(p) && swallow(opts.onCues, p)),
      bridge.onLtcFrame((p) => {
        if (!current(p)) return;
        seen = true;
        const rawFrames = typeof p.frames === "number" ? p.frames : Number(p.frames) || 0;
        cb({
          rawFrames,
          pos: typeof p.pos === "number" ? p.pos : rawFrames + 1,
          fps,
          drop: Boolean(p.drop),
          measuredFps: typeof p.measuredFps === "number" ? p.measuredFps : Number(p.measured_fps) || 0,
          jump: Boolean(p.jump),
          resume: Boolean(p.resume),
          held: Boolean(p.held),
          locked: true,
        });
      }),
      bridge.onLtcStop((p) => {
        if (current(p) && typeof p.pos === "number" && Number.isFinite(p.pos)) cb({ stop: true, pos: p.pos, fps, locked: true });
      }),
      bridge.onLtcStatus((p) => {
        if (!current(p)) return;
        swallow(opts.onStatus, p);
        if (!p.locked && seen) {
          seen = false;
          cb({ locked: false, fps, level: typeof p.level === "number" ? p.level : 0 });
        }
      }),
    ];
    if (my !== gen) throw cancelled();
    let answer: unknown;
    try {
      answer = await inTurn(() => bridge.ltcStartRead(ltcConfig(opts.deviceLabel ?? "", opts.channelLabel ?? DEFAULT_CHANNEL, fps)));
    } catch (e) {
      if (my === gen) unsubscribe();
      throw e;
    }
    // Stopped or started again while opening: that stop or start goes out after this answer and has the last word.
    if (my !== gen) throw cancelled();
    const rec = isObj(answer) ? answer : {};
    session = rec.session ?? null;
    if (typeof session === "number") answered = Math.max(answered, session);
    known = true;
    return rec;
  }

  return { start, stop };
}

export interface LtcInputInfo extends Record<string, unknown> {
  source: "native" | "web";
}

// Chooses the reader: the back end's when the desktop bridge is there, else (or when it fails) the page's own.
export function createLtcInput(native: Reader, web: Reader, bridgeReady: () => boolean) {
  let gen = 0;
  const state = { active: null as Reader | null, source: null as "native" | "web" | null, info: null as LtcInputInfo | null };

  const stopOne = (r: Reader) => {
    try {
      return r.stop();
    } catch {
      return Promise.resolve();
    }
  };

  async function start(cb: ReportFn, opts: ReaderOptions): Promise<LtcInputInfo> {
    const my = ++gen;
    await stopOne(web);
    let nativeError: unknown = null;
    if (bridgeReady()) {
      try {
        const answer = await native.start(cb, opts);
        if (my !== gen) {
          void stopOne(native);
          throw cancelled();
        }
        return remember(native, { ...answer, source: "native" });
      } catch (e) {
        if (my !== gen) throw e;
        nativeError = e;
      }
    }
    try {
      const rec = await web.start(cb, opts);
      if (my !== gen) {
        void stopOne(web);
        throw cancelled();
      }
      return remember(web, { ...rec, source: "web", nativeError: nativeError === null ? null : errorText(nativeError) });
    } catch (e) {
      if (my === gen && nativeError !== null)
        throw new Error(t("ltcAudio.bothReadersFailed", { error: errorText(nativeError), fallbackError: errorText(e) }));
      throw e;
    }
  }

  function remember(r: Reader, info: LtcInputInfo) {
    state.active = r;
    state.source = info.source;
    state.info = info;
    return info;
  }

  function stop(): Promise<void> {
    gen++;
    state.active = state.source = state.info = null;
    return Promise.all([stopOne(native), stopOne(web)]).then(() => undefined);
  }

  return { start, stop, state };
}

export type LtcInput = ReturnType<typeof createLtcInput>;
