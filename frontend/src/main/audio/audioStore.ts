// The page side of the audio store: uploads songs into the back end's store, maps references back to playable
// blob addresses (cached per id) and releases them. Outside the desktop application songs stay data URLs.
import type { Bridge } from "../bridge/bridge";
import { t } from "../../shared/texts/lang";
import { audioRefsIn, makeAudioRef, mimeOf } from "./audioRefs";
import { decodeSong } from "./decodeSong";

export interface BlobApi {
  create(bytes: BlobPart, mime: string): string;
  revoke(url: string): void;
}

type AudioBridge = Pick<Bridge, "audioPut" | "audioGet" | "audioAnalyze" | "isDesktop">;

export function createAudioStore(bridge: AudioBridge, blobs: BlobApi, later = (fn: () => void, ms: number) => void setTimeout(fn, ms)) {
  const cache = new Map<string, string>();

  async function resolveAudioUrls(doc: Parameters<typeof audioRefsIn>[0]): Promise<{ urls: Record<string, string>; missing: string[] }> {
    const urls: Record<string, string> = {};
    const missing: string[] = [];
    for (const id of audioRefsIn(doc)) {
      const hit = cache.get(id);
      if (hit) {
        urls[id] = hit;
        continue;
      }
      try {
        const got = await bridge.audioGet(id);
        if (got && got.bytes) {
          const url = blobs.create(got.bytes as BlobPart, got.mime || "audio/mpeg");
          cache.set(id, url);
          urls[id] = url;
          continue;
        }
      } catch {
        /* listed as missing below */
      }
      missing.push(id);
    }
    return { urls, missing };
  }

  function revokeBlobUrls(list: string[], delayMs = 2500): void {
    const distinct = new Set(list.filter(Boolean));
    if (!distinct.size) return;
    for (const [id, url] of cache) if (distinct.has(url)) cache.delete(id);
    later(() => {
      for (const u of distinct) {
        try {
          blobs.revoke(u);
        } catch {
          /* already gone */
        }
      }
    }, delayMs);
  }

  async function storeAudioFile(file: File): Promise<{ ref: string; mime: string }> {
    const mime = mimeOf(file);
    if (bridge.isDesktop) {
      const id = await bridge.audioPut(file, mime);
      if (!id) throw new Error(t("engine.audioStoreUnavailable"));
      return { ref: makeAudioRef(id), mime };
    }
    return { ref: await dataUrlOf(file), mime };
  }

  async function importAudioFile(file: File) {
    const mime = mimeOf(file);
    let ref: string;
    let analysis = null as { peaks?: number[]; duration?: number } | null;
    if (bridge.isDesktop) {
      // Uploaded from the file itself; its bytes are read only when the page has to decode them.
      const id = await bridge.audioPut(file, mime);
      if (!id) throw new Error(t("engine.audioStoreUnavailable"));
      ref = makeAudioRef(id);
      analysis = (await bridge.audioAnalyze(id, 1600)) as typeof analysis;
    } else {
      ref = await dataUrlOf(file);
    }
    if (!analysis || !(Number(analysis.duration) > 0)) analysis = await decodeSong(await bytesOf(file));
    const duration = Number(analysis?.duration);
    if (!Number.isFinite(duration) || duration <= 0) throw new Error(t("engine.cannotReadDuration"));
    return { ref, mime, url: blobs.create(file, mime), duration, peaks: analysis?.peaks ?? [], size: file.size };
  }

  return { resolveAudioUrls, revokeBlobUrls, storeAudioFile, importAudioFile, cache };
}

// A file's bytes, read a piece at a time into one array: the web view hands a whole read back to the page in a
// task that grows with the file (a few hundred milliseconds for an hour's MP3).
export const READ_PIECE_BYTES = 4_194_304;
export async function bytesOf(file: Blob, piece = READ_PIECE_BYTES): Promise<Uint8Array> {
  const out = new Uint8Array(file.size);
  for (let at = 0; at < file.size; at += piece) out.set(new Uint8Array(await file.slice(at, at + piece).arrayBuffer()), at);
  return out;
}

function dataUrlOf(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(new Error(t("engine.readFailed")));
    r.readAsDataURL(file);
  });
}
