// Adding audio files to the library (the panel's picker and drop zone, files dropped on an audio lane) and
// deleting songs with the question when clips use them. Each file goes through the audio store's checks and a
// failure is reported with the file's name, waiting for its dialog, before the next file.
import { useSyncExternalStore } from "react";
import { t } from "../../shared/texts/lang";
import { audioStore } from "../audio";
import { isAudioFile } from "../audio/audioRefs";
import { dialogs } from "../dialogs/dialogQueue";
import { useStore } from "../store/store";
import type { NewSong } from "../timeline/musicHooks";
import { byName } from "./library";

const S = () => useStore.getState();

export type AddedSong = Omit<NewSong, "size"> & { musicId: string };

// The analysing mark: a counter, so overlapping drops keep it until the last one ends.
let analysing = 0;
const listeners = new Set<() => void>();
const setAnalysing = (d: number) => {
  analysing += d;
  listeners.forEach((l) => l());
};
export const useAnalysing = (): boolean =>
  useSyncExternalStore(
    (l) => (listeners.add(l), () => listeners.delete(l)),
    () => analysing > 0,
  );

// Adds the audio files among `files` in name order; `each` sees every song as it is added. Answers the songs.
export async function addSongFiles(files: readonly File[], each?: (song: AddedSong) => void): Promise<AddedSong[]> {
  const audio = byName(files.filter((f) => isAudioFile(f)));
  if (!audio.length) {
    if (files.length) await dialogs.alert(t("music.notAudioTitle"), t("music.notAudioMsg"), "warn");
    return [];
  }
  const added: AddedSong[] = [];
  setAnalysing(1);
  try {
    for (const file of audio) {
      try {
        const r = await audioStore.importAudioFile(file);
        const fields = { name: file.name, duration: r.duration, peaks: r.peaks, url: r.url, dataUrl: r.ref, mime: r.mime };
        const song = { ...fields, musicId: S().addMusic({ ...fields, size: r.size }) };
        added.push(song);
        each?.(song);
      } catch (err) {
        const error = err instanceof Error ? err.message : String(err);
        await dialogs.alert(t("music.addFailedTitle"), t("music.addFailedMsg", { name: file.name, error }), "error");
      }
    }
  } finally {
    setAnalysing(-1);
  }
  return added;
}

// Deletes songs, asking first when clips use them; one song through `removeMusic`, several as the selection.
export async function deleteSongs(ids: readonly string[]): Promise<void> {
  const set = new Set(ids.filter((id) => S().musicLibrary.some((m) => m.id === id)));
  if (!set.size) return;
  const n = Object.values(S().clips).filter((c) => c.isMusic && c.musicId && set.has(c.musicId)).length;
  if (n > 0) {
    const msg = set.size > 1 ? t("music.deleteConfirmMsgMany", { count: set.size, n }) : t("music.deleteConfirmMsgOne", { n });
    if (!(await dialogs.confirm(t("music.deleteConfirmTitle"), msg, t("music.delete"), t("music.cancel"), true))) return;
  }
  if (set.size === 1) return S().removeMusic([...set][0]!);
  S().setSelectedMusicIds([...set]);
  S().deleteSelectedMusic();
}
