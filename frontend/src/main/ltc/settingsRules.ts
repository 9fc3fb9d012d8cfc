// Rules of the LTC settings panel, DOM-free: device lists and their labels, channel options, the delay buttons
// and badge, and the delay measurement (which song is under the playhead, the request, the verdict and the
// translation of the back end's failure texts).
import { audioRefId } from "../audio/audioRefs";
import type { Clip, Folder, MusicItem } from "../store/records";
import { numberOr } from "../store/helpers";
import { compensationMs, DEFAULT_CHANNEL } from "./rules";

type Translate = (key: string, params?: Record<string, string | number>) => string;

export const FRAME_RATES = [23.976, 24, 25, 29.97, 30] as const;
export const LISTEN_SECONDS = [5, 8, 12, 20] as const;
export const DELAY_LIMIT_MS = 5000;

// ---- Devices

export interface DeviceEntry {
  label: string;
  deviceId: string;
  channels?: number;
  def?: boolean;
  missing?: boolean;
  system?: boolean; // "System default": the empty name, whichever device the system has as its default
}

export interface NativeDevice {
  name?: unknown;
  channels?: unknown;
  is_default?: unknown;
}

export interface WebDevice {
  kind: string;
  label: string;
  deviceId: string;
}

export interface DeviceLists {
  outputs: DeviceEntry[];
  inputs: DeviceEntry[];
}

// The web view's own lists; a device without a label (no permission yet) is named by its place.
export function webDeviceLists(devices: readonly WebDevice[]): DeviceLists {
  const pick = (kind: string, prefix: string) =>
    devices.filter((d) => d.kind === kind).map((d, i) => ({ label: d.label || `${prefix}${i + 1}`, deviceId: d.deviceId }));
  return { outputs: pick("audiooutput", "Audio output "), inputs: pick("audioinput", "Audio input ") };
}

// The back end's lists when it has any device, each matched to the web view's device of the same name (for
// the song output and the page reader); the web view's lists otherwise.
export function mergeDeviceLists(native: { outputs?: unknown; inputs?: unknown } | null | undefined, web: DeviceLists): DeviceLists {
  const list = (v: unknown): NativeDevice[] => (Array.isArray(v) ? v.filter((d) => d && typeof d === "object") : []);
  const outs = list(native?.outputs);
  const ins = list(native?.inputs);
  if (!outs.length && !ins.length) return web;
  const build = (devs: NativeDevice[], webList: DeviceEntry[]): DeviceEntry[] =>
    devs.map((d) => {
      const label = String(d.name ?? "");
      const match =
        webList.find((w) => w.label === label) ?? webList.find((w) => label !== "" && w.label !== "" && (w.label.includes(label) || label.includes(w.label)));
      const channels = numberOr(d.channels, NaN);
      return { label, deviceId: match?.deviceId ?? "", ...(Number.isFinite(channels) ? { channels } : {}), def: d.is_default === true };
    });
  return { outputs: build(outs, web.outputs), inputs: build(ins, web.inputs) };
}

// The empty name stands for the system's default device: a fresh project stores it, and a device name is
// stored only when the user picks one. Its entry has the channels of the device the system has as its default.
export const SYSTEM_DEFAULT_DEVICE = "";
function systemEntry(list: readonly DeviceEntry[]): DeviceEntry {
  const channels = list.find((d) => d.def)?.channels;
  return { label: SYSTEM_DEFAULT_DEVICE, deviceId: "", system: true, ...(channels === undefined ? {} : { channels }) };
}

// The entry a freshly opened panel selects when the configured device is not in the list: the system default.
// Null when the configured device is the system default or in the list, or the user chose meanwhile.
export function defaultChoice(list: readonly DeviceEntry[], configured: string, chosenMeanwhile = false): DeviceEntry | null {
  if (chosenMeanwhile || configured === SYSTEM_DEFAULT_DEVICE || list.some((d) => d.label === configured)) return null;
  return systemEntry(list);
}

// The list as shown: "System default" first, then a configured device that is not connected (selectable and
// marked), then the devices.
export function shownDevices(list: readonly DeviceEntry[], configured: string): DeviceEntry[] {
  const missing = configured !== SYSTEM_DEFAULT_DEVICE && !list.some((d) => d.label === configured);
  return [systemEntry(list), ...(missing ? [{ label: configured, deviceId: "", missing: true }] : []), ...list];
}

export function deviceOptionLabel(d: DeviceEntry, t: Translate): string {
  if (d.system) return t("ltc.systemDefaultDevice");
  let s = d.label;
  if (typeof d.channels === "number" && d.channels > 0) s += ` — ${t("ltc.channelsShort", { n: d.channels })}`;
  if (d.def) s += ` ${t("ltc.systemDefault")}`;
  if (d.missing) s += ` ${t("ltc.notConnected")}`;
  return s;
}

// ---- Channels

// A reported channel count held to 1..64; 2 when nothing usable was reported.
export function channelCount(v: unknown): number {
  const n = Math.floor(numberOr(v, NaN));
  return Number.isFinite(n) && n > 0 ? Math.min(64, n) : 2;
}

export function channelOptions(count: number): string[] {
  const out: string[] = [];
  for (let n = 1; n <= count; n++) out.push(`Input channel ${n}`);
  for (let n = 1; n + 1 <= count; n += 2) out.push(`Stereo (${n}+${n + 1})`);
  return out;
}

// The working copy's channel, or the first option when the chosen input does not have it.
export function keptChannel(channel: string, options: readonly string[]): string {
  return options.includes(channel) ? channel : (options[0] ?? DEFAULT_CHANNEL);
}

export function channelOptionLabel(label: string, t: Translate): string {
  const single = /^Input channel (\d+)$/.exec(label);
  if (single) return t("ltc.inputChannel", { n: Number(single[1]) });
  const pair = /^Stereo \((\d+)\+(\d+)\)$/.exec(label);
  if (pair) return t("ltc.stereoPair", { a: Number(pair[1]), b: Number(pair[2]) });
  return label;
}

// ---- Save

const RESTART_KEYS = ["audioInput", "channel", "inputDeviceId"] as const;

// Whether saving `next` over `stored` needs the reader restarted: another input, channel or frame rate.
export function needsRestart(next: Record<string, unknown>, stored: Record<string, unknown>): boolean {
  return RESTART_KEYS.some((k) => next[k] !== stored[k]) || numberOr(next.frames, 0) !== numberOr(stored.frames, 0);
}

// What Save writes: the working copy without the flags that belong to the running reader.
export function savedSettings<T extends Record<string, unknown>>(working: T): Omit<T, "reading" | "generating" | "locked" | "multitrackEnable"> {
  const { reading: _r, generating: _g, locked: _l, multitrackEnable: _m, ...rest } = working;
  return rest;
}

// ---- Delay compensation

const projectFps = (fps: unknown) => Math.round(numberOr(fps, 25)) || 25;

// A typed or stepped delay: whole milliseconds within ±5 s, anything unreadable as 0.
export function clampDelay(v: unknown): number {
  const n = Math.round(numberOr(v, 0));
  return Number.isFinite(n) ? Math.max(-DELAY_LIMIT_MS, Math.min(DELAY_LIMIT_MS, n)) : 0;
}

// A typed delay: a whole number of milliseconds (full-width digits read as ASCII), clamped; null for anything
// else, which keeps the working value instead of turning a stray letter into 0.
export function readDelay(text: string): number | null {
  const s = text.normalize("NFKC").trim().replace(/^\u2212/, "-");
  return /^[+-]?\d{1,9}$/.test(s) ? clampDelay(Number(s)) : null;
}

// One frame in whole milliseconds at the project frame rate (40 at 25 fps, 33 at 30).
export const frameMs = (fps: unknown): number => Math.round(1000 / projectFps(fps));

export function delayBadge(ltc: { delayMs?: unknown; videoMs?: unknown }, fps: unknown, t: Translate): { text: string; active: boolean } {
  const total = numberOr(ltc.delayMs, 0) + numberOr(ltc.videoMs, 0);
  if (!total) return { text: t("ltcDelay.none"), active: false };
  const ms = Math.abs(total);
  const f = (ms / (1000 / projectFps(fps))).toFixed(1);
  return { text: t(total > 0 ? "ltcDelay.totalEarly" : "ltcDelay.totalLate", { ms, f }), active: true };
}

// ---- Delay measurement

// The measurement listens on another channel than the LTC's: channel 2, or 1 when the LTC is on 2.
export const initialMeasureChannel = (ltcChannel: string): string => (ltcChannel === "Input channel 2" ? "Input channel 1" : "Input channel 2");

export interface SongUnderPlayhead {
  folder: Folder;
  clip: Clip;
  song: MusicItem | null;
  audioId: string | null;
}

interface MeasureState {
  folders: Folder[];
  clips: Record<string, Clip>;
  musicLibrary: MusicItem[];
  playingFolderId: string | null;
  activeFolderId: string | null;
  currentFrame: number;
  fps: number;
  ltc: { delayMs?: unknown; videoMs?: unknown };
}

// The music clip under the red playhead of the playing (else shown) folder. The playhead runs ahead by the
// stored compensation, so the sound being heard is that much behind it.
export function songUnderPlayhead(s: MeasureState): SongUnderPlayhead | null {
  const folder = s.folders.find((f) => f.id === s.playingFolderId) ?? s.folders.find((f) => f.id === s.activeFolderId);
  if (!folder) return null;
  const p = s.currentFrame - (compensationMs(s.ltc) / 1000) * projectFps(s.fps);
  const clip = Object.values(s.clips).find((c) => c.folderId === folder.id && c.isMusic && c.startFrame <= p && p < c.startFrame + c.durationFrames);
  if (!clip) return null;
  const song = s.musicLibrary.find((m) => m.id === clip.musicId) ?? null;
  return { folder, clip, song, audioId: audioRefId(song?.dataUrl) };
}

export interface MeasureChoice {
  device: string;
  channel: string;
  secs: number;
}

// The request of `ltc_measure`. The LTC channel goes along only when the measurement listens on the LTC's own
// input: then one stream carries both and places the recording exactly.
export function measureRequest(under: SongUnderPlayhead & { audioId: string }, choice: MeasureChoice, working: { audioInput?: unknown }, stored: { audioInput?: unknown; channel?: unknown }, fps: unknown) {
  const sameInput = !choice.device || choice.device === stored.audioInput;
  const secs = (LISTEN_SECONDS as readonly number[]).includes(choice.secs) ? choice.secs : 8;
  return {
    device: choice.device || (typeof working.audioInput === "string" ? working.audioInput : ""),
    channel: choice.channel,
    secs,
    audioId: under.audioId,
    clipAbsStart: Math.max(0, numberOr(under.folder.offsetFrames, 0)) + under.clip.startFrame,
    audioOffset: Math.max(0, numberOr(under.clip.audioOffset, 0)),
    fps: projectFps(fps),
    ltcChannel: sameInput ? (typeof stored.channel === "string" && stored.channel ? stored.channel : DEFAULT_CHANNEL) : null,
  };
}

export interface MeasureResult {
  ok: boolean;
  advanceMs?: number;
  text: string;
}

// A match counts when its score is clear and stands out from the next best lag; a weaker one is still shown
// (and can be applied) with a warning.
export function measureVerdict(answer: { advanceMs?: unknown; score?: unknown; ratio?: unknown }, t: Translate): MeasureResult {
  const score = numberOr(answer.score, 0);
  const ratio = numberOr(answer.ratio, 0);
  const ok = score >= 0.3 && ratio >= 1.15;
  const advanceMs = Math.round(numberOr(answer.advanceMs, 0));
  const pct = Math.round(Math.max(0, Math.min(1, score)) * 100);
  let text = t(advanceMs >= 0 ? "ltcDelay.resultLate" : "ltcDelay.resultEarly", { ms: Math.abs(advanceMs) });
  text += ` · ${t("ltcDelay.confidence", { pct })}`;
  if (!ok) text += ` — ${t("ltcDelay.unsure")}`;
  return { ok, advanceMs, text };
}

const MEASURE_ERRORS: [RegExp, string][] = [
  [/not a WAV/i, "ltcDelay.errFormat"],
  [/nothing to compare|no sound on this channel/i, "ltcDelay.errNoSound"],
  [/LTC is not running|LTC stopped/i, "ltcDelay.needLtc"],
  [/no audio input device/i, "ltcDelay.errNoDevice"],
  [/no audio arrived|cannot start capture|cannot open the input/i, "ltcDelay.errNoAudio"],
  [/song is not loaded/i, "ltcDelay.needSong"],
];

// The back end's failure text in the user's words; a text not in the table is shown as it is.
export function measureErrorText(error: string, t: Translate): string {
  const hit = MEASURE_ERRORS.find(([re]) => re.test(error));
  return hit ? t(hit[1]) : error;
}
