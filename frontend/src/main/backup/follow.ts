// A following machine copies its leader: LTC on and off, and on the internal clock the leader's folder and frame.
// Only a play that following started is ever paused by it; a play the user started is left alone.
import type { CoreState } from "../store/types";
import { playFolderFrom, type PlayFromTarget } from "../transport/playFolderFrom";
import { asConfig, asStatus } from "./backupRules";

// A leader report older than this is not followed: its position could be far behind.
export const FRESH_MS = 150;

export interface FollowMemory {
  ltc: boolean | null;
  id: string | null;
  followPlay: boolean;
  applying: boolean;
}

export const newFollowMemory = (): FollowMemory => ({ ltc: null, id: null, followPlay: false, applying: false });

export function clearFollow(m: FollowMemory): void {
  m.ltc = null;
  m.id = null;
  m.followPlay = false;
}

export interface FollowTarget extends PlayFromTarget {
  setLtcActive(on: boolean): unknown;
  seekTo(frame: number): unknown;
  log(msg: string): void;
  t(key: string, params?: Record<string, unknown>): string;
}

export const reseekThreshold = (fps: number): number => Math.max(3, Math.round(0.2 * fps));

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function targetFrame(source: { pos?: unknown; ms?: unknown; fps?: unknown }, localFps: number, offsetFrames: number): number {
  const fps = num(source.fps) > 0 ? num(source.fps) : localFps;
  return Math.max(0, Math.round(num(source.pos) + (num(source.ms) / 1000) * fps - offsetFrames));
}

export async function followStep(statusIn: unknown, configIn: unknown, mem: FollowMemory, target: FollowTarget): Promise<void> {
  const config = asConfig(configIn);
  const status = asStatus(statusIn);
  const source = status && typeof status.source === "object" && status.source ? status.source : null;
  if (!config?.follow || !source) return clearFollow(mem);
  if (mem.applying) return;
  const S = (): CoreState => target.getState();
  const name = source.name ?? "?";

  const srcLtc = source.src === "ltc";
  const id = source.id ?? null;
  const isNew = id !== mem.id;
  const localLtc = S().ltc.reading;
  if ((isNew && srcLtc && !localLtc) || (!isNew && mem.ltc !== null && srcLtc !== mem.ltc)) {
    if (srcLtc && !localLtc) {
      target.log(target.t("backup.logFollowLtcOn", { name }));
      await Promise.resolve(target.setLtcActive(true)).catch(() => undefined);
    } else if (!srcLtc && localLtc && !isNew) {
      target.log(target.t("backup.logFollowLtcOff", { name }));
      await Promise.resolve(target.setLtcActive(false)).catch(() => undefined);
    }
  }
  mem.ltc = srcLtc;
  mem.id = id;
  if (S().ltc.reading) {
    mem.followPlay = false;
    return;
  }
  const tr = S()._transport;
  if (!tr) return;

  if (source.src === "clock" && source.running) {
    const folder = S().folders.find((f) => f.id === source.folder);
    if (!folder || num(source.ms) > FRESH_MS) return;
    const fps = S().fps;
    const frame = targetFrame(source, fps, folder.offsetFrames);
    if (S().running) {
      if (S().playingFolderId === folder.id && Math.abs(S().currentFrame - frame) > reseekThreshold(fps)) target.seekTo(frame);
      return;
    }
    mem.followPlay = true;
    target.log(target.t("backup.logFollowPlay", { name }));
    await playFolderFrom(target, tr, folder.id, frame);
    return;
  }
  if (mem.followPlay && S().running) {
    mem.followPlay = false;
    target.log(target.t("backup.logFollowStop", { name }));
    await tr.pause();
  }
}
