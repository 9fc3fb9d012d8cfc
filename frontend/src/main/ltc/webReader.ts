// The page's own LTC reader: decodes the biphase signal of one channel of a web-view audio input. Used where the
// back end cannot read (the browser preview) or when its reader failed to start.
import { t } from "../../shared/texts/lang";
import type { Reader, ReportFn } from "./readers";
import { roundedFps } from "./rules";

export interface DecodedFrame {
  h: number;
  m: number;
  s: number;
  f: number;
  drop: boolean;
  index: number;
}

const SYNC = [0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1];
const THRESHOLD = 0.04;

// Edge intervals → cells → bits → 80-bit words; answers the last valid frame of each buffer. Allocates nothing
// per sample.
export function createLtcDecoder() {
  let sign = 0;
  let count = 0;
  let cell = 0;
  const calib: number[] = [];
  let half = false;
  const bits = new Uint8Array(80);
  let nbits = 0;
  let found: DecodedFrame | null = null;

  const field = (at: number, n: number) => {
    let v = 0;
    for (let i = 0; i < n; i++) v |= bits[at + i]! << i;
    return v;
  };
  const bcd = (unitsAt: number, tensAt: number, tensBits: number) => {
    const units = field(unitsAt, 4);
    return units > 9 ? NaN : field(tensAt, tensBits) * 10 + units;
  };

  function bit(b: number, index: number) {
    bits.copyWithin(0, 1);
    bits[79] = b;
    if (++nbits < 80) return;
    for (let i = 0; i < 16; i++) if (bits[64 + i] !== SYNC[i]) return;
    const f = bcd(0, 8, 2);
    const s = bcd(16, 24, 3);
    const m = bcd(32, 40, 3);
    const h = bcd(48, 56, 2);
    if (!(f <= 29 && s <= 59 && m <= 59 && h <= 23)) return;
    found = { h, m, s, f, drop: bits[10] === 1, index };
  }

  function interval(n: number, index: number) {
    if (n <= 0) return;
    if (!cell) {
      calib.push(n);
      if (calib.length >= 24) {
        const sorted = [...calib].sort((a, b) => a - b);
        cell = sorted[Math.floor(0.85 * sorted.length)]!;
        calib.length = 0;
      }
      return;
    }
    const ratio = n / cell;
    if (ratio > 0.72 && ratio < 1.45) {
      cell += (n - cell) * 0.04;
      half = false;
      bit(0, index);
    } else if (ratio >= 0.28 && ratio <= 0.72) {
      if (half) {
        half = false;
        bit(1, index);
      } else half = true;
    } else {
      cell = 0;
      calib.length = 0;
      calib.push(n);
      half = false;
    }
  }

  return {
    decode(samples: ArrayLike<number>): DecodedFrame | null {
      found = null;
      for (let i = 0; i < samples.length; i++) {
        const x = samples[i]!;
        const next = x > THRESHOLD ? 1 : x < -THRESHOLD ? -1 : sign;
        count++;
        if (next !== sign) {
          if (sign !== 0) interval(count, i);
          count = 0;
          sign = next;
        }
      }
      return found;
    },
    reset() {
      sign = count = cell = nbits = 0;
      calib.length = 0;
      half = false;
      bits.fill(0);
    },
  };
}

type Media = Pick<MediaDevices, "getUserMedia">;

export function createWebAudioLtcReader(media: () => Media | undefined = () => globalThis.navigator?.mediaDevices, now = () => performance.now()): Reader {
  let gen = 0;
  let teardown: (() => void) | null = null;

  function stop(): Promise<void> {
    gen++;
    try {
      teardown?.();
    } catch {
      /* parts already gone */
    }
    teardown = null;
    return Promise.resolve();
  }

  async function start(cb: ReportFn, opts: { deviceId?: string; deviceLabel?: string; channel?: number; fps?: number }) {
    await stop();
    const my = ++gen;
    const channel = Math.max(1, Math.floor(Number(opts.channel) || 1));
    const fps = roundedFps(opts.fps);
    const md = media();
    if (!md || typeof md.getUserMedia !== "function") throw new Error(t("ltcAudio.inputUnavailable"));
    const stream = await md.getUserMedia({
      audio: { channelCount: { ideal: 64 }, echoCancellation: false, noiseSuppression: false, autoGainControl: false, ...(opts.deviceId ? { deviceId: { exact: opts.deviceId } } : {}) },
      video: false,
    });
    const stopTracks = () => stream.getTracks().forEach((tr) => tr.stop());
    if (my !== gen) {
      stopTracks();
      throw new Error("cancelled");
    }
    const reported = stream.getAudioTracks()[0]?.getSettings().channelCount;
    const channels = reported ? Math.min(32, Math.max(1, reported)) : 2;
    if (channel > channels) {
      stopTracks();
      throw new Error(t("ltcAudio.channelUnavailable", { n: channels, channel }));
    }
    const ctx = new AudioContext();
    const source = ctx.createMediaStreamSource(stream);
    const splitter = ctx.createChannelSplitter(channels);
    const proc = ctx.createScriptProcessor(2048, 1, 1);
    const mute = ctx.createGain();
    mute.gain.value = 0;
    source.connect(splitter);
    splitter.connect(proc, channel - 1);
    proc.connect(mute);
    mute.connect(ctx.destination);
    const decoder = createLtcDecoder();
    const rate = ctx.sampleRate || 48000;
    let locked = false;
    let lastAt = 0;
    proc.onaudioprocess = (e) => {
      if (my !== gen) return;
      const buf = e.inputBuffer.getChannelData(0);
      const fr = decoder.decode(buf);
      if (!fr) return;
      const age = (buf.length - fr.index) / rate;
      const rawFrames = ((fr.h * 60 + fr.m) * 60 + fr.s) * fps + fr.f;
      locked = true;
      lastAt = now();
      cb({ rawFrames, pos: rawFrames + 1 + age * fps, fps, drop: fr.drop, locked: true });
    };
    if (ctx.state === "suspended") await ctx.resume().catch(() => undefined);
    const watchdog = setInterval(() => {
      if (locked && now() - lastAt > 400) {
        locked = false;
        cb({ locked: false, fps });
      }
    }, 150);
    teardown = () => {
      clearInterval(watchdog);
      proc.onaudioprocess = null;
      for (const node of [proc, splitter, source, mute]) {
        try {
          node.disconnect();
        } catch {
          /* not connected */
        }
      }
      stopTracks();
      void ctx.close().catch(() => undefined);
    };
    if (my !== gen) {
      await stop();
      throw new Error("cancelled");
    }
    return { device: opts.deviceLabel ?? "", channel, channels, sampleRate: rate };
  }

  return { start, stop };
}
