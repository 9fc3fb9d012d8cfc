// The host's operations on this page's own window (title, full screen, minimise, maximise, centre, close), read
// from the host object.
// Every call may fail or be missing; callers fall back to the page's own means.
export interface WindowOps {
  setTitle(title: string): Promise<void>;
  setFullscreen(on: boolean): Promise<void>;
  isFullscreen(): Promise<boolean>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  center(): Promise<void>;
  close(): Promise<void>;
  canArrange: boolean;
}

// Minimise, maximise and centre mean something only where the host arranges real windows.
export const canArrangeWindow = (): boolean => hostWindow()?.canArrange !== false;

export function hostWindow(): Partial<WindowOps> | null {
  const s = typeof window !== "undefined" ? window.__KSRN_SHELL__ : undefined;
  return s && s.window ? (s.window as unknown as Partial<WindowOps>) : null;
}
