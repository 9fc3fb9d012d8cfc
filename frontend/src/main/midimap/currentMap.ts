// The one loaded Resolume MIDI map of this window, kept from one arming of the recorder to the next (and while
// disarmed) so that TouchOSC reads the same index.
import { buildMapIndex, type MapIndex } from "./mapIndex";

let current: MapIndex | null = null;
const listeners = new Set<(index: MapIndex | null) => void>();

export const currentMap = (): MapIndex | null => current;

// Builds the index from a `resolume_midi_map` answer and hands it to every listener.
export function setCurrentMap(answer: unknown): MapIndex | null {
  current = buildMapIndex(answer);
  for (const fn of [...listeners]) {
    try {
      fn(current);
    } catch (e) {
      console.error(e);
    }
  }
  return current;
}

export function onCurrentMap(fn: (index: MapIndex | null) => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}
