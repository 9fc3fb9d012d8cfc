// The window's backup module, started by the start-up sequence once the session mirror runs; it listens for the
// leader's show from the start.
import { t } from "../../shared/texts/lang";
import { audioStore } from "../audio";
import { bridge } from "../bridge";
import { transportModule } from "../engine";
import { startupSteps } from "../frame/startupSequence";
import { sessionHooks, sessionMirror } from "../session";
import { pushLog } from "../store/log";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { createBackup } from "./backup";

const api = useStore as unknown as CoreApi;

export const backup = createBackup({
  api,
  bridge,
  follow: {
    getState: () => useStore.getState(),
    setState: (p) => useStore.setState(p),
    setActiveFolder: (id) => useStore.getState().setActiveFolder(id),
    setFolderPlayhead: (id, f) => transportModule.setFolderPlayhead(id, f),
    setLtcActive: (on) => sessionHooks.setLtcActive(on),
    seekTo: (f) => sessionHooks.seekTo(f),
    log: (msg) => pushLog(api, "·", msg),
    t,
  },
  log: (dir, msg) => pushLog(api, dir, msg),
  resolveAudioUrls: (doc) => audioStore.resolveAudioUrls(doc as never),
  applySyncedShow: (doc, opts) => useStore.getState().applySyncedShow(doc, opts),
  forcePush: () => sessionMirror.forcePush(),
});

// From the window's first moment: the leader's show may come before the start-up sequence reaches the services.
void backup.listenForShows();
const previousStart = startupSteps.startServices;
startupSteps.startServices = () => {
  const r = previousStart?.();
  backup.startBackup();
  return r;
};
