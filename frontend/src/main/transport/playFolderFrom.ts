// Plays a folder from a frame: makes it active when it is not, parks its playhead there and resumes the transport
// on it. The remote's jump and a backup machine following its leader both start playback this way.
import type { Transport } from "../store/state";
import type { CoreState } from "../store/types";

export interface PlayFromTarget {
  getState(): CoreState;
  setState(p: Partial<CoreState>): void;
  setActiveFolder(id: string): void;
  setFolderPlayhead(id: string, frame: number): void;
}

export async function playFolderFrom(target: PlayFromTarget, tr: Transport, folderId: string, frame: number): Promise<void> {
  if (target.getState().activeFolderId !== folderId) target.setActiveFolder(folderId);
  target.setFolderPlayhead(folderId, frame);
  target.setState({ playingFolderId: folderId, transportMode: "paused", currentFrame: frame });
  await tr.resume();
}
