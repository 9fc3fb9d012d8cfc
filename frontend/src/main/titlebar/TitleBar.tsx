// The title bar: the brand, the menu bar and the status chips.
import { useEffect, useState } from "react";
import { bridge } from "../bridge";
import { Chips, useTitleBusy, type FileState } from "./Chips";
import { MenuBar, type FileMenuOps, type MenuOps } from "./MenuBar";

export interface TitleBarOps extends MenuOps {
  files: FileMenuOps & FileState;
}

export function TitleBar({ ops }: { ops: TitleBarOps }) {
  const busy = useTitleBusy();
  const [engineReady, setEngineReady] = useState(false);
  useEffect(() => {
    let alive = true;
    void bridge.whenReady().then((ready) => alive && setEngineReady(ready));
    return () => {
      alive = false;
    };
  }, []);
  return (
    <div className={`titlebar${busy ? " tb-busy" : ""}`} data-testid="titlebar">
      <div className="brand">
        <div className="name">
          <b>KEST</b>RUNE
        </div>
        <div className="by">KESTRUNE TEAM</div>
      </div>
      <MenuBar ops={ops} engineReady={engineReady} />
      <div className="spacer" />
      <Chips files={ops.files} engineReady={engineReady} />
    </div>
  );
}
