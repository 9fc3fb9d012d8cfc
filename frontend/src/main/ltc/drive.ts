// The LTC drive: switching LTC reading on and off, and turning the reader's timecode into the playing folder,
// the playhead, the back end's clock and (while the back end does not fire by itself) the page's own firing.
// Every switch raises the generation; whatever an older generation started does nothing when it comes back.
import { t } from "../../shared/texts/lang";
import type { Bridge } from "../bridge/bridge";
import { resetFired } from "../cues/fired";
import type { Firing } from "../cues/firing";
import type { NativePush } from "../cues/nativePush";
import { numberOr } from "../store/helpers";
import { pushLog } from "../store/log";
import type { LtcInfo } from "../store/state";
import type { CoreApi } from "../store/types";
import { CANCELLED, errorText, type LtcInput, type LtcReport } from "./readers";
import { channelNumber, chooseLtcFolder, compensationMs, createFrameGate, DEFAULT_CHANNEL, dropFrameLabel, folderOffset, pumpStep, roundedFps, smoothStep, type Smooth } from "./rules";

type DriveBridge = Pick<Bridge, "tcStart" | "tcStop" | "tcSeek" | "tcSetFps" | "tcSetOffset" | "ltcSetComp" | "isDesktop" | "whenReady">;

export interface DriveDeps {
  api: CoreApi;
  bridge: DriveBridge;
  input: LtcInput;
  fire: Pick<Firing, "fireCrossed" | "reconcileHolds" | "sendKeyframedOsc" | "releaseAllHolds" | "mirrorNative" | "ltcNote">;
  native: Pick<NativePush, "chase" | "prefireIds" | "push">;
  clearAnchors(): void;
  showError(title: string, message: string): void;
  // The page's own reader needs a device id: find it by the configured label (outside the desktop shell).
  findInputDevice(label: string): Promise<string>;
  now(): number;
  animationFrame(cb: (now: number) => void): () => void;
  // Debug traces of the display loop for the benchmark: each tick's duration and each playhead update.
  trace?: { tick(start: number): void; frame(at: number): void };
}

export const SILENCE_WARN_MS = 8000;
// How long the counter runs on by itself after a rate change while the reader restarts: longer than a restart
// takes on a loaded machine, short enough that timecode which stopped meanwhile is not run past by much.
export const RATE_CHANGE_COAST_MS = 2000;
const quiet = (p: Promise<unknown>) => p.catch(() => undefined);

export function createLtcDrive(deps: DriveDeps) {
  const { api, bridge, input, fire, native } = deps;
  const S = () => api.getState();
  const set = (p: Parameters<CoreApi["setState"]>[0]) => api.setState(p);
  const log = (dir: string, msg: string) => pushLog(api, dir, msg);
  const menuPath = () => `${t("menu.edit")} ▸ ${t("menu.ltcSettings")}`;

  const d = {
    gen: 0,
    target: null as number | null,
    rel: null as number | null,
    lastA: null as number | null,
    fps: 30,
    at: 0,
    locked: false,
    held: false,
    jumpSeen: false,
    resumeSeen: false,
    folderOffset: 0,
    drop: false,
    uiAt: 0,
    stopDrive: null as (() => void) | null,
  };
  const smooth = { value: null as number | null };
  // Set by a rate change of running timecode: the counter runs on from `frame` shown at `from`, at `fps`, until
  // `until`; the show's conversion to the new rate starts it again from the converted position.
  const coast = { from: null as number | null, frame: 0, fps: 30, until: 0 };
  const gate = createFrameGate();

  function resetDrive(keepAt = false) {
    Object.assign(d, { target: null, rel: null, lastA: null, jumpSeen: false, resumeSeen: false, locked: false, held: false, folderOffset: 0 });
    if (!keepAt) d.at = 0;
    gate.reset();
  }

  function setLtcInfo(p: Partial<LtcInfo>) {
    const cur = S().ltcInfo;
    if ((Object.keys(p) as (keyof LtcInfo)[]).some((k) => cur[k] !== p[k])) set({ ltcInfo: { ...cur, ...p } });
  }
  function setLtcLocked(on: boolean) {
    if (S().ltc.locked !== on) set({ ltc: { ...S().ltc, locked: on } });
  }

  // ---- Reports from the reader

  function onFrame(my: number, startFps: number, r: LtcReport | null) {
    if (my !== d.gen || !S().ltc.reading || !r) return;
    const now = deps.now();
    if (r.stop) {
      if (d.locked && typeof r.pos === "number" && Number.isFinite(r.pos)) {
        d.rel = r.pos - d.folderOffset;
        d.target = Math.max(0, d.rel);
        d.lastA = r.pos;
        d.held = true;
        d.at = now;
      }
      return;
    }
    let jump = r.jump;
    let resume = r.resume;
    if (r.locked && typeof r.jump !== "boolean" && typeof r.rawFrames === "number" && Number.isFinite(r.rawFrames)) {
      const verdict = gate.check(r.rawFrames, now, roundedFps(r.fps, startFps));
      if (verdict === "drop") return;
      jump = verdict === "jump";
      resume = verdict === "resume";
    }
    if (!r.locked) {
      if (d.locked) {
        d.locked = false;
        fire.releaseAllHolds();
      }
      setLtcLocked(false);
      return;
    }
    const fps = roundedFps(r.fps, startFps);
    const position = typeof r.pos === "number" && Number.isFinite(r.pos) ? r.pos : numberOr(r.rawFrames, 0) + 1;
    chooseFolder(Math.floor(position));
    d.held = (Boolean(r.held) && !jump && !resume) || (typeof d.lastA === "number" && d.lastA === position && !jump && !resume);
    d.lastA = position;
    d.rel = position - d.folderOffset;
    d.target = Math.max(0, d.rel);
    if (jump) d.jumpSeen = true;
    if (resume) d.resumeSeen = true;
    d.drop = Boolean(r.drop);
    d.fps = fps;
    d.at = now;
    d.locked = true;
    setLtcLocked(true);
    if (now - d.uiAt >= 500) {
      d.uiAt = now;
      setLtcInfo({ measuredFps: Math.round(numberOr(r.measuredFps, 0) * 100) / 100, drop: Boolean(r.drop) });
    }
  }

  function chooseFolder(whole: number) {
    const s = S();
    const f = chooseLtcFolder(s.folders, s.playingFolderId, s.activeFolderId, whole);
    if (!f) return;
    const offset = folderOffset(f);
    d.folderOffset = offset;
    if (f.id === s.playingFolderId) return;
    set({
      playingFolderId: f.id,
      activeFolderId: f.id,
      offsetFrames: offset,
      tracks: f.tracks && f.tracks.length ? f.tracks : s.tracks,
      selectedClipId: null,
      selectedClipIds: [],
      selectedKeyframe: null,
      selectedKeyframeIdx: null,
    });
    resetFired();
    void quiet(bridge.tcSetOffset(offset));
  }

  function statusHandler(my: number) {
    let silentSince: number | null = null;
    let warned = false;
    return (p: Record<string, unknown>) => {
      if (my !== d.gen) return;
      const level = numberOr(p.level, 0);
      setLtcInfo({ level: Math.round(level * 1000) / 1000, error: typeof p.error === "string" ? p.error : null });
      if (warned) return;
      if (p.locked || level > 0.0005) {
        silentSince = null;
        return;
      }
      const now = deps.now();
      if (silentSince === null) silentSince = now;
      else if (now - silentSince > SILENCE_WARN_MS) {
        warned = true;
        log("!", t("store.ltcSilent", { menu: menuPath() }));
      }
    };
  }

  // ---- The three loops

  function startDrive() {
    stopDrive();
    const my = d.gen;
    const alive = () => my === d.gen && S().ltc.reading;
    const fpsNow = () => d.fps || roundedFps(S().fps);

    // Display: the shown frame and the smoothed playhead, once per animation frame.
    let sm: Smooth = { o: null, s: roundedFps(S().fps) };
    let c: number | null = null;
    let l = 0;
    let u = 0;
    let shownAt = 0;
    let cancelFrame = () => {};
    const tick = (p: number) => {
      if (!alive()) return;
      cancelFrame = deps.animationFrame(tick);
      const started = deps.now();
      show(p);
      deps.trace?.tick(started);
    };
    const show = (p: number) => {
      const m = fpsNow();
      if (typeof d.target !== "number") {
        u = p;
        coastOn(p);
        return;
      }
      coast.from = null;
      if (d.target !== c) {
        c = d.target;
        l = p;
      }
      const fresh = l > 0 && p - l < Math.max(80, 2500 / m);
      const advancing = d.locked && fresh && !d.held;
      const dt = u ? Math.min(0.05, (p - u) / 1000) : 1 / 60;
      u = p;
      // An animation frame begun before a late frame of timecode was taken is no reason to show an earlier one.
      const since = Math.max(0, p - d.at);
      sm = smoothStep(sm, d.target, m, dt, advancing, d.held, d.locked, since);
      smooth.value = sm.o;
      const ahead = d.locked && !d.held ? Math.min(1, (m * since) / 1000) : 0;
      let frame = typeof d.rel === "number" ? Math.max(0, Math.floor(d.rel + ahead + 0.000001)) : Math.max(0, Math.floor((sm.o ?? 0) + 0.000001));
      frame = dropFrameLabel(frame, d.folderOffset, d.drop, m);
      if (frame !== S().currentFrame && p - shownAt > 15) {
        shownAt = p;
        set({ currentFrame: frame });
        deps.trace?.frame(p);
      }
    };
    // The timecode plays on while the reader restarts for a new rate: so does the counter, at the new rate.
    const coastOn = (p: number) => {
      if (coast.from === null) return;
      const fps = roundedFps(S().fps);
      if (fps !== coast.fps) Object.assign(coast, { from: p, frame: S().currentFrame, fps });
      const frame = coast.frame + Math.floor((Math.max(0, Math.min(p, coast.until) - coast.from) * fps) / 1000);
      if (frame !== S().currentFrame) set({ currentFrame: frame });
    };
    cancelFrame = deps.animationFrame(tick);

    // Clock chase: the back end's clock runs along with the timecode, re-seeked at most once a second.
    const chase = { running: false, busy: false, seekAt: 0 };
    const chaseTimer = setInterval(() => {
      if (chase.busy || my !== d.gen) return;
      chase.busy = true;
      void (async () => {
        const now = deps.now();
        const fresh = d.locked && d.at > 0 && now - d.at < 400;
        if (typeof d.target === "number" && fresh) {
          const pos = Math.max(0, Math.round(typeof smooth.value === "number" ? smooth.value : d.target));
          if (!chase.running) {
            chase.running = true;
            chase.seekAt = now;
            await quiet(bridge.tcSetFps(fpsNow()));
            // A switch meanwhile owns the clock now.
            if (my !== d.gen) return;
            await quiet(bridge.tcSeek(pos));
            if (my === d.gen && S().ltc.reading) await quiet(bridge.tcStart());
          } else if (now - chase.seekAt >= 1000) {
            chase.seekAt = now;
            await quiet(bridge.tcSeek(pos));
          }
        } else if (chase.running) {
          chase.running = false;
          await quiet(bridge.tcStop());
        }
        if (!S().ltc.reading && chase.running) {
          chase.running = false;
          await quiet(bridge.tcStop());
        }
      })().finally(() => (chase.busy = false));
    }, 200);

    // Cue pump: the page fires the crossed cues itself unless the back end chases the timecode.
    let last: number | null = null;
    let pumpFolder: string | null = null;
    const pumpTimer = setInterval(() => {
      if (!alive()) return;
      const s = S();
      if (s.playingFolderId !== pumpFolder) {
        pumpFolder = s.playingFolderId;
        last = null;
      }
      if (!s.playingFolderId || !d.locked || typeof d.rel !== "number") return;
      const fps = d.fps || 30;
      const f = Math.floor(d.rel + Math.min(0.25 * fps, Math.max(0, (fps * (deps.now() - d.at)) / 1000)) + 0.000001);
      const selfFiring = !(native.chase.on && native.chase.ltc);
      const jumpSeen = d.jumpSeen;
      const resumeSeen = d.resumeSeen;
      d.jumpSeen = d.resumeSeen = false;
      try {
        const step = pumpStep(f, last, fps, jumpSeen, resumeSeen);
        last = step.last;
        if (!selfFiring) return;
        if (step.reset) resetFired();
        if (step.reconcile) fire.reconcileHolds(-1);
        if (step.fire) fire.fireCrossed(step.fire.from, step.fire.to, step.fire.land ? { land: true, catchFrom: step.fire.catchFrom } : undefined);
        if (f >= 0) fire.sendKeyframedOsc(f);
      } catch {
        /* one failed pass does not stop the pump */
      }
    }, 20);

    d.stopDrive = () => {
      cancelFrame();
      clearInterval(chaseTimer);
      clearInterval(pumpTimer);
      if (chase.running) {
        chase.running = false;
        void quiet(bridge.tcStop());
      }
    };
  }

  function stopDrive() {
    try {
      d.stopDrive?.();
    } catch {
      /* already stopped */
    }
    d.stopDrive = null;
    smooth.value = null;
    fire.releaseAllHolds();
  }

  // ---- The switch

  async function switchOn() {
    const my = ++d.gen;
    const s0 = S();
    if (s0.running) {
      fire.releaseAllHolds();
      set({ running: false, transportMode: "stopped" });
      void quiet(bridge.tcStop());
    }
    stopDrive();
    resetDrive();
    deps.clearAnchors();
    resetFired();
    await input.stop();
    if (my !== d.gen) return;
    set({ ltc: { ...S().ltc, multitrackEnable: true, reading: true, locked: false } });
    setLtcInfo({ source: null, error: null, level: 0, measuredFps: 0 });
    startDrive();

    const s = S();
    const channel = channelNumber(s.ltc.channel);
    const fps = Math.round(numberOr(s.fps, 0)) || Math.round(numberOr(s.ltc.frames, 0)) || 30;
    let deviceId = typeof s.ltc.inputDeviceId === "string" ? s.ltc.inputDeviceId : "";
    if (!bridge.isDesktop && !deviceId) {
      deviceId = await deps.findInputDevice(s.ltc.audioInput).catch(() => "");
      if (my !== d.gen) return;
    }
    native.chase.ltc = false;
    native.prefireIds.clear();
    if (bridge.isDesktop) {
      await native.push();
      if (my !== d.gen) return;
      native.chase.ltc = native.chase.on;
    }

    const channelLabel = typeof s.ltc.channel === "string" && s.ltc.channel ? s.ltc.channel : DEFAULT_CHANNEL;
    try {
      const info = await input.start((r) => onFrame(my, fps, r), {
        deviceId,
        deviceLabel: s.ltc.audioInput,
        channel,
        channelLabel,
        fps,
        onStatus: statusHandler(my),
        onCues: (r) => {
          if (my === d.gen) fire.mirrorNative(r as never, fire.ltcNote(r as never));
        },
      });
      if (my !== d.gen || !S().ltc.reading) {
        void input.stop();
        return;
      }
      if (info.source !== "native") native.chase.ltc = false;
      const device = typeof info.device === "string" && info.device ? info.device : s.ltc.audioInput || "";
      const ch = numberOr(info.channel, channel);
      const channels = numberOr(info.channels, 0);
      setLtcInfo({ source: info.source, device, channel: ch, channels, sampleRate: numberOr(info.sampleRate, 0), error: null });
      let line = t("store.ltcOn", { source: info.source === "native" ? "native" : "WebAudio", device, channel: ch, channels: channels || "?", fps });
      if (info.fallbackToDefault) line += ` — ${t("store.ltcFallbackDefault", { device: s.ltc.audioInput })}`;
      if (info.nativeError) line += ` — ${t("store.ltcNativeError", { error: info.nativeError })}`;
      log("·", line);
    } catch (e) {
      if (my !== d.gen || errorText(e) === CANCELLED) return;
      void input.stop();
      coast.from = null;
      native.chase.ltc = false;
      stopDrive();
      set({ ltc: { ...S().ltc, multitrackEnable: false, reading: false, locked: false } });
      const error = errorText(e);
      setLtcInfo({ source: null, error });
      log("!", t("store.ltcStartFailed", { error }));
      deps.showError(t("store.ltcFailedTitle"), t("store.ltcFailedMessage", { error, menu: menuPath() }));
    }
  }

  // A frame-rate change while timecode is read: the reader stops before the show is converted to the new rate,
  // so that no frame read at the old rate reaches the converted show, the counter or the engine. The counter
  // runs on from the converted position (held, when the timecode stood still) until the reader, started again at
  // the new rate, brings its first frame.
  async function holdForRateChange() {
    if (!S().ltc.reading) return;
    ++d.gen;
    const now = deps.now();
    if (d.locked && !d.held) Object.assign(coast, { from: now, frame: S().currentFrame, fps: roundedFps(S().fps), until: now + RATE_CHANGE_COAST_MS });
    else coast.from = null;
    stopDrive();
    resetDrive();
    // Only the counter moves until the restart: the cue pump and the clock chase wait for a locked reader.
    startDrive();
    await input.stop();
  }

  async function switchOff() {
    ++d.gen;
    coast.from = null;
    void input.stop();
    stopDrive();
    const s = S();
    const heads = s.playingFolderId ? { folderPlayheads: { ...s.folderPlayheads, [s.playingFolderId]: s.currentFrame } } : {};
    set({
      ...heads,
      ltc: { ...s.ltc, multitrackEnable: false, reading: false, locked: false },
      playingFolderId: null,
      ...(s.running ? {} : { transportMode: "stopped" as const }),
    });
    setLtcInfo({ source: null, level: 0, measuredFps: 0, error: null });
    resetDrive(true);
    native.chase.ltc = false;
    // The chase ran the clock on from its last seek until it saw the timecode stop: the clock goes back to the
    // frame this window holds, so the remote and the next start of the transport agree with it.
    if (!s.running) {
      await quiet(bridge.tcStop());
      await quiet(bridge.tcSeek(s.currentFrame));
    }
    await native.push();
    log("·", t("store.ltcOff"));
  }

  // Opening or creating a project while timecode is read: the reader and the drive end at once and late
  // results of this drive are ignored; the new project arrives with reading off.
  function stopForNewProject() {
    if (!S().ltc.reading) return;
    ++d.gen;
    coast.from = null;
    void input.stop();
    stopDrive();
    native.chase.ltc = false;
  }

  // Never throws to its caller: failures are reported in the log and a dialog.
  function setLtcActive(on: boolean): Promise<void> {
    return (on ? switchOn() : switchOff()).catch(() => undefined);
  }

  // Delay compensation follows the settings; sent once more when the bridge comes up.
  function watchCompensation(): () => void {
    let sent: number | null = null;
    const send = (force = false) => {
      const v = compensationMs(S().ltc);
      if (!force && v === sent) return;
      sent = v;
      void quiet(bridge.ltcSetComp(v));
    };
    void bridge.whenReady().then((ready) => ready && send(true));
    return api.subscribe(() => send());
  }

  return { setLtcActive, holdForRateChange, stopForNewProject, watchCompensation, smooth, state: d };
}

export type LtcDrive = ReturnType<typeof createLtcDrive>;
