// Actions of the recorder's screens that the clean-up of recordings provides: the clean-up dialog of the REC
// bar and the inspector's unlinking of a cue from its MIDI key. Until it plugs in they do nothing.
export const recUiHooks = {
  clean: (): void => undefined,
  clearMidiKey: (_cueId: string): void => undefined,
};
