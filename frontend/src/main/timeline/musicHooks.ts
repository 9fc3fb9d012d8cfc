// The song ends of the timeline's editing, filled in by the music library and song notes when the window starts
// (music/hooks.ts). Until then song payloads and desktop audio files are refused and the note entries do nothing.
import type { Clip } from "../store/records";
import type { SongPayload } from "../ui/dragService";

export interface NewSong {
  name: string;
  duration: number;
  peaks: number[];
  url: string;
  dataUrl: string;
  mime: string;
  size: number;
}

export interface MusicHooks {
  addMusicNoteAt: (clip: Clip, songTime: number) => void;
  openMusicNotes: (clip: Clip) => void;
  // Adds a song to the library and answers its id; null refuses desktop files.
  addMusic: ((song: NewSong) => string) | null;
  // Places a song on an audio lane at a frame; null refuses song payloads.
  placeMusicClip: ((song: SongPayload, trackId: string, frame: number) => void) | null;
}

export const musicHooks: MusicHooks = {
  addMusicNoteAt: () => undefined,
  openMusicNotes: () => undefined,
  addMusic: null,
  placeMusicClip: null,
};
