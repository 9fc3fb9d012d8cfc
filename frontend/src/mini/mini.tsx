// The mini window's script: its panel comes with the mini-window work; until then it shows its frame.
import "../styles/main.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installPointerShim } from "../shared/pointerShim";

installPointerShim();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <main className="mini" data-testid="mini">
      Kestrune · Mini
    </main>
  </StrictMode>,
);
