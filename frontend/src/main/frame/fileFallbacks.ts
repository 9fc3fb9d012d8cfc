// The file operations the error screen still offers when the interface itself is broken.
import { bridge } from "../bridge";
import { hostWindow } from "../bridge/windowOps";
import { useStore } from "../store/store";
import { edits } from "../store/editSeq";
import { displayName } from "../titlebar/displayName";
import { proposedFileName, withProjectExtension } from "./title";

export async function saveProjectAs(): Promise<string | null> {
  const s = useStore.getState();
  const name = displayName(s.projectName);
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
