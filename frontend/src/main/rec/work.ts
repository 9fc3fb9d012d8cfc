// The recorder's batched store update: folders, cues and clips are changed on a working copy and written with
// one store update (only the maps that changed), with the active folder's track list refreshed alongside.
import type { Clip, Cue, Folder, Track } from "../store/records";
import type { CoreApi, CoreState } from "../store/types";

// A cue's address as written (blanks trimmed), and addresses compared as Resolume does: without case.
export const cueAddress = (c: Cue | undefined): string => String(c?.oscAddress ?? "").trim();
export const sameAddress = (a: string, b: string): boolean => a.toLowerCase() === b.toLowerCase();

export class Work {
  folders: Folder[];
  cues: Record<string, Cue>;
  clips: Record<string, Clip>;
  private own = { folders: false, cues: false, clips: false };
  // Other store fields written with the same update.
  extra: Partial<CoreState> = {};

  constructor(readonly s: CoreState) {
    this.folders = s.folders;
    this.cues = s.cues;
    this.clips = s.clips;
  }

  folder(id: string | null | undefined): Folder | undefined {
    return id ? this.folders.find((f) => f.id === id) : undefined;
  }
  tracksOf(folderId: string): Track[] {
    const f = this.folder(folderId);
    return f?.tracks?.length ? f.tracks : this.s.tracks;
  }
  folderClips(folderId: string): Clip[] {
    return Object.values(this.clips).filter((c) => c.folderId === folderId);
  }
  folderCues(folderId: string): Cue[] {
    return (this.folder(folderId)?.children ?? []).map((id) => this.cues[id]).filter((c): c is Cue => !!c);
  }

  putCue(c: Cue): Cue {
    if (!this.own.cues) [this.cues, this.own.cues] = [{ ...this.cues }, true];
    this.cues[c.id] = c;
    return c;
  }
  patchCue(id: string, patch: Partial<Cue>): Cue | undefined {
    const c = this.cues[id];
    return c ? this.putCue({ ...c, ...patch }) : undefined;
  }
  dropCue(id: string): void {
    if (!this.cues[id]) return;
    if (!this.own.cues) [this.cues, this.own.cues] = [{ ...this.cues }, true];
    delete this.cues[id];
    this.folders = this.folders.map((f) => (f.children.includes(id) ? { ...f, children: f.children.filter((x) => x !== id) } : f));
    this.own.folders = true;
  }
  putClip(c: Clip): Clip {
    if (!this.own.clips) [this.clips, this.own.clips] = [{ ...this.clips }, true];
    this.clips[c.id] = c;
    return c;
  }
  patchClip(id: string, patch: Partial<Clip>): Clip | undefined {
    const c = this.clips[id];
    return c ? this.putClip({ ...c, ...patch }) : undefined;
  }
  dropClip(id: string): void {
    if (!this.clips[id]) return;
    if (!this.own.clips) [this.clips, this.own.clips] = [{ ...this.clips }, true];
    delete this.clips[id];
  }
  setFolder(id: string, fn: (f: Folder) => Folder): void {
    this.folders = this.folders.map((f) => (f.id === id ? fn(f) : f));
    this.own.folders = true;
  }

  commit(api: CoreApi): boolean {
    const patch: Partial<CoreState> = { ...this.extra };
    if (this.own.folders) {
      patch.folders = this.folders;
      const active = this.folders.find((f) => f.id === api.getState().activeFolderId);
      if (active?.tracks?.length) patch.tracks = active.tracks;
    }
    if (this.own.cues) patch.cues = this.cues;
    if (this.own.clips) patch.clips = this.clips;
    if (!Object.keys(patch).length) return false;
    api.setState(patch);
    return true;
  }
}

// Runs `fn` on a working copy of the store and writes it once.
export function batch<T>(api: CoreApi, fn: (w: Work) => T): T {
  const w = new Work(api.getState());
  const out = fn(w);
  w.commit(api);
  return out;
}
