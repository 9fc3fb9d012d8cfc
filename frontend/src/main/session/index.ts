// The window's session mirror and the start-up steps it fills in.
import { t } from "../../shared/texts/lang";
import { audioStore } from "../audio";
import { bridge } from "../bridge";
import { dialogs } from "../dialogs/dialogQueue";
import { startupSteps } from "../frame/startupSequence";
import { edits } from "../store/editSeq";
import { pushLog } from "../store/log";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { displayName } from "../titlebar/displayName";
import { readWebPort, WEB_PORT_KEY } from "../remote/webRemoteRules";
import { safeGet } from "../../shared/storage";
import { createSessionMirror, type RestoreResult } from "./sessionMirror";

// The port typed in the web remote panel, read as the panel reads it (4040 without a valid one), so that a restored
// session starts the remote where the panel and the firewall hints say it is.
export const storedWebPort = (): number => readWebPort(safeGet(WEB_PORT_KEY));

// Later parts (transport, LTC drive, project files) install these.
export const sessionHooks = {
  seekTo: (frame: number): unknown => useStore.setState({ currentFrame: frame }),
  setLtcActive: (_on: boolean): unknown => undefined,
  adoptRestoredPath: (_path: string | null): unknown => undefined,
  restoreOpen: async (_path: string): Promise<boolean> => false,
  openRecent: async (_path: string): Promise<unknown> => undefined,
};

export const sessionMirror = createSessionMirror({
  bridge,
  store: useStore,
  editSeq: () => edits.seq,
  resolveAudioUrls: (doc) => audioStore.resolveAudioUrls(doc as never),
  now: () => Date.now(),
  storedWebPort,
  seekTo: (f) => sessionHooks.seekTo(f),
  setLtcActive: (on) => sessionHooks.setLtcActive(on),
});

const untitledOr = (p: string | null | undefined) => p || displayName("");
const log = (msg: string) => pushLog(useStore as unknown as CoreApi, "·", msg);

function warnMissing(r: RestoreResult, source: "ram" | "disk") {
  const n = r.missing?.length ?? 0;
  if (source === "ram") void dialogs.alert(t("app.uiRestartedTitle"), n ? t("app.uiRestartedMessageMissing", { n }) : t("app.uiRestartedMessage"), "warn");
  else if (n) void dialogs.alert(t("app.uiRestartedTitle"), t("app.uiRestartedMessageMissing", { n }), "warn");
}

startupSteps.restoreSession = async () => {
  const r = await sessionMirror.restoreSessionFromMirror();
  if (r.restored) {
    sessionHooks.adoptRestoredPath(r.path ?? null);
    if (r.source === "disk") log(t("app.autosaveRestored", { name: untitledOr(r.path) }));
    warnMissing(r, r.source!);
    return;
  }
  if (!r.reopen) return;
  if (await sessionHooks.restoreOpen(r.reopen)) {
    log(t("app.autosaveRestored", { name: r.reopen }));
    return;
  }
  if (r.fallback) {
    const f = await sessionMirror.restoreFallback(r.fallback, r.missing ?? []);
    if (f?.restored) {
      sessionHooks.adoptRestoredPath(f.path ?? null);
      log(t("app.autosaveRestored", { name: untitledOr(f.path) }));
    }
  }
};
startupSteps.openPending = (path) => Promise.resolve(sessionHooks.openRecent(path));
startupSteps.applySavedState = async () => {
  const st = await sessionMirror.loadSavedState();
  if (st) await sessionMirror.applySavedState(st);
};
const previousStart = startupSteps.startServices;
startupSteps.startServices = () => {
  sessionMirror.startSessionMirror();
  void bridge.onSessionFlushRequested(() => void sessionMirror.flushSession().finally(() => void bridge.sessionFlushed()));
  return previousStart?.();
};
