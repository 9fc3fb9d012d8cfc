// Whether a start has chosen its show (the restored session, a file opened at launch, or the new project) and
// applied its saved view. What must follow the show from the first moment (the OSC input listener) waits for
// this, so that a start never uses the default settings of the empty store that the show replaces a moment later.
let settle: () => void = () => {};
export const showChosen: Promise<void> = new Promise<void>((ok) => (settle = ok));

export function markShowChosen(): void {
  settle();
}
