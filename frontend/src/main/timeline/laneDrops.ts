// What lands on a lane: cues and songs dragged in the page, audio files dragged from the desktop.
import { useEffect, type RefObject } from "react";
import { t as tr } from "../../shared/texts/lang";
import { audioStore } from "../audio";
import { isAudioFile } from "../audio/audioRefs";
import { dialogs } from "../dialogs/dialogQueue";
import { registerDropTarget, type DragPayload } from "../ui/dragService";
import { folderTracksOf, fpsOf, S } from "./editEnv";
import { musicHooks } from "./musicHooks";

export const FALLBACK_SECONDS = 3;

export function dropOnLane(trackId: string, frame: number, p: DragPayload): void {
  const s = S();
  const track = folderTracksOf(s, s.activeFolderId).find((t) => t.id === trackId);
  if (!track || track.locked) return;
  if (p.kind === "music") {
    if (track.kind === "audio") musicHooks.placeMusicClip?.(p, trackId, frame);
    return;
  }
  if (track.kind === "audio") return;
  const ids = p.cueIds && p.cueIds.length > 1 ? p.cueIds : [p.cueId];
  let at = frame;
  for (const id of ids) {
    const clipId = S().placeClip(id, trackId, at);
    const clip = clipId ? S().clips[clipId] : undefined;
    at += clip ? clip.durationFrames : FALLBACK_SECONDS * fpsOf();
  }
}

export async function dropFilesOnLane(files: readonly File[], trackId: string, frame: number): Promise<void> {
  const add = musicHooks.addMusic;
  const place = musicHooks.placeMusicClip;
  const audio = files.filter((f) => isAudioFile(f));
  if (!add || !place || !audio.length) return;
  const folder = S().activeFolderId;
  let at = frame;
  for (const file of audio) {
    try {
      const r = await audioStore.importAudioFile(file);
      const song = { name: file.name, duration: r.duration, peaks: r.peaks, url: r.url, dataUrl: r.ref, mime: r.mime, size: r.size };
      const musicId = add(song);
      if (S().activeFolderId === folder) place({ kind: "music", musicId, color: "var(--neon-green)", ...song }, trackId, at);
      at += Math.round(r.duration * fpsOf());
    } catch (err) {
      const msg = err instanceof Error ? err.message : String(err);
      void dialogs.alert(tr("timeline.addMusicFailedTitle"), tr("timeline.addMusicFailedMsg", { name: file.name, error: msg }), "error");
    }
  }
}

// A lane as a drop target for the page's drags and, when it is an unlocked audio lane, for desktop files.
export function useLaneDrops(ref: RefObject<HTMLElement | null>, trackId: string, audio: boolean, locked: boolean, zoom: number): void {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const frameAt = (x: number) => Math.max(0, (x - el.getBoundingClientRect().left) / zoom);
    const off = registerDropTarget(el, (x, _y, p) => dropOnLane(trackId, frameAt(x), p));
    if (!audio || locked) return off;
    const over = (e: DragEvent) => {
      e.preventDefault();
      el.classList.add("dragover");
    };
    const leave = () => el.classList.remove("dragover");
    const drop = (e: DragEvent) => {
      e.preventDefault();
      leave();
      void dropFilesOnLane([...(e.dataTransfer?.files ?? [])], trackId, frameAt(e.clientX));
    };
    el.addEventListener("dragover", over);
    el.addEventListener("dragleave", leave);
    el.addEventListener("drop", drop);
    return () => {
      off();
      el.removeEventListener("dragover", over);
      el.removeEventListener("dragleave", leave);
      el.removeEventListener("drop", drop);
    };
  }, [ref, trackId, audio, locked, zoom]);
}
