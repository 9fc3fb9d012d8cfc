// The mini window's script. Outside the desktop shell there is no bridge: it stays "connecting".
import "../styles/main.css";
import "../styles/mini.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installPointerShim } from "../shared/pointerShim";
import { MiniWindow } from "./MiniWindow";

installPointerShim();
window.addEventListener("error", (e) => console.error("mini:", e.message));
window.addEventListener("unhandledrejection", (e) => e.preventDefault());

const host = window.__KSRN_SHELL__;
const invoke = host ? (name: string, args: Record<string, unknown>) => host.invoke(name, args) : null;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <MiniWindow invoke={invoke} shell={host} />
  </StrictMode>,
);
