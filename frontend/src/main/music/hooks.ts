// Fills the timeline's song ends: a song dropped on an audio lane, desktop audio files, the music clips' notes.
import { useStore } from "../store/store";
import { musicHooks } from "../timeline/musicHooks";

const S = () => useStore.getState();

export function installMusicHooks(): void {
  musicHooks.addMusic = (song) => S().addMusic(song);
  musicHooks.placeMusicClip = (song, trackId, frame) => void S().placeMusicClip(song, trackId, frame);
  musicHooks.addMusicNoteAt = (clip, songTime) => void (clip.musicId && S().addMusicNoteAt(clip.musicId, songTime));
  musicHooks.openMusicNotes = (clip) => clip.musicId && S().openMusicNotes(clip.musicId);
}
