// The main window's application script.
import "../styles/main.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RootGuard } from "./frame/Guards";
import { MainWindow } from "./frame/MainWindow";
import { FaultPoint } from "./frame/debug";
import { startScript } from "./frame/startup";
import { audioStore, blobFromDataUrl } from "./audio";
import { bridge } from "./bridge";
import { sessionMirror } from "./session";
import { setDeps } from "./store/deps";
import { fire, ltcDrive, native, transportModule } from "./engine";
import { projectFiles } from "./files";
import { backup } from "./backup";
import { scopePoller } from "./ltc";
import { openLtcSettings } from "./ltc/settingsOpen";
import { drawScope, scopeStatus } from "../shared/scope";
import { openContextMenu } from "./ui/contextMenu";
import { oscWait } from "./cues/resolume";
import { oscNet } from "./osc";
import { songDebug } from "./music";
import { touchOsc, toscFeedback } from "./touchosc";
import { midiRec } from "./rec";
import { links } from "./links";

setDeps({ bridge, releaseAudioUrls: (urls, ms) => audioStore.revokeBlobUrls(urls, ms), blobFromDataUrl });
startScript({ sessionMirror, audioStore, native, fire, transport: transportModule, ltc: ltcDrive, smooth: ltcDrive.smooth, files: projectFiles, backup, scope: { draw: drawScope, status: scopeStatus, poller: scopePoller }, openContextMenu, openLtcSettings, oscWait, oscNet, touchOsc, toscFeedback, ...songDebug, midiRec, links });
void bridge.whenReady().then(() => performance.mark("ksrn-bridge-ready"));

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RootGuard>
      {() => (
        <>
          <FaultPoint region="root" />
          <MainWindow />
        </>
      )}
    </RootGuard>
  </StrictMode>,
);
