// Page-wide firing marks: clips that already fired in the current pass, the last evaluated frame, and the reset
// that the firing module extends (releasing holds) when it is built.
export const firing = {
  fired: new Set<string>(),
  lastFrame: null as number | null,
  resetHooks: [] as (() => void)[],
};

export function resetFired(): void {
  firing.fired.clear();
  firing.lastFrame = null;
  for (const h of firing.resetHooks) {
    try {
      h();
    } catch {
      /* a failing hook does not keep marks */
    }
  }
}

// A clip moved to start after the playhead fires again when the playhead reaches it.
export function releaseFiredMark(clip: { id: string; isMusic?: boolean; startFrame: number }, currentFrame: number): void {
  if (!clip.isMusic && clip.startFrame > currentFrame) firing.fired.delete(clip.id);
}
