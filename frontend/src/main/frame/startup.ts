// What the application script does before anything is shown: the bridge's readiness wait (already running),
// the pointer shim, the debug global, removal of old storage, the font request, the window error handlers, the
// quit request from the shell and the native texts.
import { installPointerShim } from "../../shared/pointerShim";
import { lang, t } from "../../shared/texts/lang";
import { nativeTexts, keysOf, missingKeys } from "../../shared/texts/i18n";
import { bridge } from "../bridge";
import { dialogs } from "../dialogs/dialogQueue";
import { useStore } from "../store/store";
import { debugEnabled } from "./debug";

declare global {
  interface Window {
    __KSRN__?: Record<string, unknown>;
    __ksrnQuit?: () => unknown;
  }
}

export function removeOldStorage(): void {
  for (const key of ["ksrn.autosave.v1", "ksrn.lastPath"]) {
    try {
      window.localStorage.removeItem(key);
    } catch {
      /* storage unavailable */
    }
  }
  try {
    window.indexedDB?.deleteDatabase("ksrn");
  } catch {
    /* no indexed database */
  }
}

export function sendNativeTexts(): void {
  void bridge.setUiStrings(nativeTexts(lang.current));
}

// The shell asks to quit: acknowledge at once, then the mounted window's own quit (or a simple confirmation).
export async function onQuitRequested(): Promise<void> {
  try {
    await bridge.quitAck();
    if (typeof window.__ksrnQuit === "function") {
      window.__ksrnQuit();
      return;
    }
    const ok = await dialogs.confirm(
      t("errors.quitTitle"),
      useStore.getState().dirty ? t("errors.quitDirtyMessage") : t("errors.quitMessage"),
      t("errors.quit"),
      t("errors.cancel"),
      true,
    );
    if (ok) await bridge.confirmQuit();
  } catch {
    /* the watchdog's native dialog remains the way out */
  }
}

export function startScript(extraDebug: Record<string, unknown> = {}): void {
  installPointerShim();
  if (debugEnabled())
    window.__KSRN__ = {
      useStore,
      bridge,
      i18n: { setLang: (c: string) => lang.set(c), getLang: () => lang.current, missingKeys, keysOf, t },
      ...extraDebug,
    };
  removeOldStorage();
  try {
    void document.fonts?.load("400 16px Montserrat", "Aa ĂăĐđƠơẠế ŁłŒœ€").catch(() => undefined);
  } catch {
    /* no font loading interface */
  }
  window.addEventListener("error", (e) => console.error("Unhandled error:", e.error ?? e.message));
  window.addEventListener("unhandledrejection", (e) => {
    console.error("Unhandled promise rejection:", e.reason);
    e.preventDefault();
  });
  void bridge.whenReady().then((ready) => {
    if (!ready) return;
    void bridge.onQuitRequested(() => void onQuitRequested());
    sendNativeTexts();
  });
  lang.listen(() => sendNativeTexts());
}
