// The one object a host (desktop window or loopback browser host) puts on the page before the app's script
// ("/__ksrn/shell.js"). Nothing else in the front end may know which host runs.
export type InvokeArgs = Record<string, unknown> | { body: Uint8Array | Blob; headers: Record<string, string> };
export type Unlisten = () => void;

// Song players of the host itself, for outputs the web view cannot reach (the desktop host). Each call
// resolves once the host has done it, or rejects with its error text.
export interface HostSongs {
  play(args: { player: string; song: string; device: string; position: number }): Promise<unknown>;
  pause(args: { player: string }): Promise<unknown>;
  seek(args: { player: string; position: number }): Promise<unknown>;
  close(args: { player: string }): Promise<unknown>;
  // Every player: {player, song, device, pcm, playing, position}.
  state(): Promise<unknown>;
}

export interface KsrnShell {
  // "main" or "mini": the window this page runs in.
  label: string;
  // Runs a back-end command. Resolves with the JSON answer (an ArrayBuffer for raw-byte answers); rejects
  // with the back end's error text (a string). A {body, headers} argument sends raw bytes (audio_chunk).
  invoke(name: string, args?: InvokeArgs): Promise<unknown>;
  // Calls back with each event's payload, in emission order.
  listen(event: string, callback: (payload: unknown) => void): Unlisten;
  // The page has restored its show and its remote: the remote commands and mini-window edits that came
  // meanwhile, held until now, go to its listeners.
  started?(): void;
  // Calls back once when the host behind this page has gone (quit or crashed) and will answer no more.
  onHostGone?(callback: () => void): Unlisten;
  // Operations on this page's own window.
  window: {
    setTitle(title: string): Promise<void>;
    setFullscreen(on: boolean): Promise<void>;
    isFullscreen(): Promise<boolean>;
    minimize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    center(): Promise<void>;
    setAlwaysOnTop(on: boolean): Promise<void>;
    setSize(width: number, height: number): Promise<void>; // logical pixels, inner size
    setPosition(x: number, y: number): Promise<void>; // logical pixels, outer position
    innerSize(): Promise<{ width: number; height: number } | null>; // logical pixels
    outerPosition(): Promise<{ x: number; y: number } | null>; // logical pixels
    // The screens: position and size in device pixels, and each one's scale factor.
    monitors(): Promise<{ x: number; y: number; width: number; height: number; scale: number }[]>;
    scaleFactor(): Promise<number | null>;
    close(): Promise<void>;
    // Whether the host can minimise, maximise and centre this window (a browser tab cannot).
    canArrange?: boolean;
    onMoved(callback: (position: { x: number; y: number }) => void): Unlisten;
    onResized(callback: (size: { width: number; height: number }) => void): Unlisten;
  };
  // Native dialogs: the chosen button's index (-1 when dismissed); a path, or "" when cancelled.
  dialog: {
    message(title: string, message: string, buttons?: string[]): Promise<number>;
    open(options?: { title?: string; filterName?: string; filters?: string[] }): Promise<string>;
    save(options?: { title?: string; defaultName?: string; filterName?: string; filters?: string[] }): Promise<string>;
    // True when the host has no file dialog to show (a browser on the host's machine): the page shows its own.
    inPage?: boolean;
    // One folder of the host's machine for the page's own dialog ("" = home): {path, parent, entries:
    // [{name, folder, size}]}, folders first, files of these extensions; rejects with the host's text.
    listFolder?(path: string, extensions: string[]): Promise<unknown>;
  };
  songs?: HostSongs;
  // False where the web view's WebCodecs audio must not be used (reading a decoded frame ends its process).
  webCodecsAudio?: boolean;
}

declare global {
  interface Window {
    __KSRN_SHELL__?: KsrnShell;
  }
}

export function shell(): KsrnShell {
  const s = window.__KSRN_SHELL__;
  if (!s) throw new Error("no host shell on this page");
  return s;
}
