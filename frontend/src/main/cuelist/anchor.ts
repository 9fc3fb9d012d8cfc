// The page-wide start of a Shift range: the last cue clicked or Ctrl/Cmd-clicked.
import type { Anchor } from "./selectionRange";

export const selectionAnchor: { current: Anchor | null } = { current: null };
