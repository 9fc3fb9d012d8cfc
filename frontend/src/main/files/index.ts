// The window's project files, installed where the shortcuts, the system's open requests and the start-up
// restore look for them.
import { t } from "../../shared/texts/lang";
import { displayName } from "../titlebar/displayName";
import { audioStore } from "../audio";
import { bridge } from "../bridge";
import { dialogs } from "../dialogs/dialogQueue";
import { fileCommands, setOpenRecentHook } from "../frame/windowBehaviours";
import { sessionHooks, sessionMirror } from "../session";
import { edits } from "../store/editSeq";
import { pushLog } from "../store/log";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { domPickerEnv, downloadText, pickFile } from "./pageFiles";
import { createProjectFiles } from "./projectFiles";

export const projectFiles = createProjectFiles({
  store: () => useStore.getState(),
  bridge: {
    get isDesktop() {
      return bridge.isDesktop;
    },
    saveProjectFile: (path, light) => bridge.saveProjectFile(path, light),
    readProjectFile: (path) => bridge.readProjectFile(path),
    saveDialog: (name) => bridge.saveDialog(name),
    openDialog: () => bridge.openDialog(),
    shellSaveDialog: (o) => bridge.shellSaveDialog(o),
    shellOpenDialog: (o) => bridge.shellOpenDialog(o),
    revealInFinder: (path) => bridge.revealInFinder(path),
  },
  dialogs,
  t,
  page: { download: downloadText, pickFile: () => pickFile(domPickerEnv) },
  displayName,
  resolveAudioUrls: (doc) => audioStore.resolveAudioUrls(doc as never),
  session: { setSessionPath: (p) => sessionMirror.setSessionPath(p), getSessionPath: () => sessionMirror.getSessionPath() },
  storage: typeof window === "undefined" ? null : window.localStorage,
  editSeq: () => edits.seq,
  log: (dir, msg) => pushLog(useStore as unknown as CoreApi, dir, msg),
  blurFocused: () => {
    const el = document.activeElement as HTMLElement | null;
    if (el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable)) el.blur();
  },
  quit: {
    ack: () => bridge.quitAck(),
    flush: () => sessionMirror.flushSession(),
    markDiscarded: () => sessionMirror.markDiscarded(),
    confirm: () => bridge.confirmQuit(),
    closeWindow: () => window.close(),
  },
});

// The shell's quit request reaches the controller through this hook (the start-up listener calls it).
window.__ksrnQuit = () => projectFiles.requestQuit();

fileCommands.new = () => projectFiles.newFile();
fileCommands.open = () => projectFiles.openFile();
fileCommands.save = () => projectFiles.save();
fileCommands.saveAs = () => projectFiles.saveAs();
setOpenRecentHook((path) => projectFiles.openHandedOver(path));
sessionHooks.adoptRestoredPath = (path) => projectFiles.adoptRestoredPath(path);
sessionHooks.restoreOpen = (path) => projectFiles.restoreOpen(path);
sessionHooks.openRecent = (path) => projectFiles.openRecentPath(path);
