// The one object a host (desktop window or loopback browser host) puts on the page before the app's script.
// Nothing else in the front end may know which host runs.
export type InvokeArgs = Record<string, unknown> | { body: Uint8Array; headers: Record<string, string> };
export type Unlisten = () => void;

export interface KsrnShell {
  label: string;
  invoke(name: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): Unlisten;
  window: {
    show(label: string): Promise<void>;
    hide(label: string): Promise<void>;
    close(label: string): Promise<void>;
    setTitle(label: string, title: string): Promise<void>;
  };
  dialog: {
    message(title: string, message: string, buttons?: string[]): Promise<number>;
    open(options?: { title?: string; filters?: string[] }): Promise<string>;
    save(options?: { title?: string; defaultName?: string }): Promise<string>;
  };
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
