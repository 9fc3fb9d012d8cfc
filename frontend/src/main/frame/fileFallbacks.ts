// The file operations the error screen still offers when the interface itself is broken.
import { bridge } from "../bridge";
import { hostWindow } from "../bridge/windowOps";
import { lang } from "../../shared/texts/lang";
import { useStore } from "../store/store";
import { edits } from "../store/editSeq";
import { proposedFileName, withProjectExtension } from "./title";

export async function saveProjectAs(): Promise<string | null> {
  const s = useStore.getState();
  const name = lang.localisedDefault(s.projectName, "store.untitledProject");
  const chosen = await bridge.saveDialog(proposedFileName(name));
  if (!chosen) return null;
  const path = withProjectExtension(chosen);
  const seq = edits.seq;
  await bridge.saveProjectFile(path, JSON.stringify(s.exportProject()));
  useStore.getState().markSaved({ seq });
  return path;
}

export async function quitFromErrorScreen(): Promise<void> {
  if (!(await bridge.confirmQuit())) {
    try {
      const w = hostWindow();
      if (!w?.close) throw new Error("no host window");
      await w.close();
    } catch {
      window.close();
    }
  }
}
