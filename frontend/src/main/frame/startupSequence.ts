// The start-up sequence of the mounted main window, each step skipped once the window unmounted and each
// step's failure ignored: restore the session, report a set-aside autosave, open a pending path, apply the saved
// interface state, tell the host the page has started (the remote commands and mini-window edits it held can be
// applied now), start the background services, lay out what the first GO would otherwise draw for the first time,
// and report a good start 1.5 s later.
import { t } from "../../shared/texts/lang";
import { bridge } from "../bridge";
import { dialogs } from "../dialogs/dialogQueue";
import { warmPlayingMark } from "../cuelist/playingMarkWarm";
import { markShowChosen } from "./showChosen";

export interface StartupSteps {
  restoreSession?: () => Promise<unknown>;
  openPending?: (path: string) => Promise<unknown>;
  applySavedState?: () => Promise<unknown>;
  startServices?: () => unknown;
}

// Parts built later fill these in.
export const startupSteps: StartupSteps = {};

export async function runStartup(alive: () => boolean, steps: StartupSteps = startupSteps): Promise<void> {
  const step = async (fn: () => unknown) => {
    if (!alive()) return;
    try {
      await fn();
    } catch {
      /* a failing step is skipped */
    }
  };
  await step(() => steps.restoreSession?.());
  await step(async () => {
    const st = (await bridge.autosaveStatus()) as { setAside?: string | null } | null;
    if (st?.setAside) void dialogs.alert(t("app.autosaveSetAsideTitle"), t("app.autosaveSetAsideMessage", { dir: st.setAside }), "warn");
  });
  await step(async () => {
    const path = await bridge.pendingOpenPath();
    if (path) await steps.openPending?.(path);
  });
  await step(() => steps.applySavedState?.());
  // The show is chosen, and the saved view (the monitor among it) applied, so what starts now reports there.
  markShowChosen();
  if (alive()) void bridge.pageStarted();
  await step(() => steps.startServices?.());
  await step(() => warmPlayingMark());
  if (!alive()) return;
  setTimeout(() => void bridge.autosaveBootOk().catch(() => undefined), 1500);
}
