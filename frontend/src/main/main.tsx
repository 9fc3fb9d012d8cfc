// The main window's application script.
import "../styles/main.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RootGuard } from "./frame/Guards";
import { MainWindow } from "./frame/MainWindow";
import { FaultPoint } from "./frame/debug";
import { startScript } from "./frame/startup";

startScript();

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
