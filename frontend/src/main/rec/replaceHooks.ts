// Plugs the replace pass, parking and the clean-up into the recorder's hooks and the recorder screens' actions.
import type { DialogInput } from "../dialogs/dialogQueue";
import { protectedCues } from "../store/editing";
import type { BpmPad } from "./padsBpm";
import { createClean } from "./clean";
import type { RecCtx, RecHooks } from "./context";
import { createParking } from "./park";
import { createReplace, type ReplaceDeps } from "./replace";

export interface ReplaceHookDeps extends Omit<ReplaceDeps, "ctx"> {
  show(dialog: DialogInput): Promise<string>;
  padOf(key: string): BpmPad | null;
}

export function replaceHooks(ctx: RecCtx, { native, schedForget, show, padOf }: ReplaceHookDeps) {
  const replace = createReplace({ ctx, native, schedForget });
  const parking = createParking(ctx, replace);
  const clean = createClean({
    api: ctx.api,
    pushHistory: () => ctx.pushHistory(),
    padOf,
    keep: () => protectedCues.provider?.() ?? new Set(),
    log: (marker, text) => ctx.log(marker, text),
    show,
  });
  const hooks: Pick<RecHooks, "openReplacePass" | "closeReplacePass" | "silenced" | "inPass" | "passOpen" | "afterClip"> = {
    // At arming, and for a take's first clip when no pass runs yet.
    openReplacePass: () => {
      if (!replace.pass()) replace.open();
    },
    closeReplacePass: replace.close,
    silenced: replace.silenced,
    inPass: replace.inPass,
    passOpen: () => !!replace.pass(),
    afterClip: (clipId, stopped) => {
      replace.remember(clipId);
      if (ctx.S().clips[clipId]?.keyframes?.length) return;
      if (stopped) parking.afterStoppedClip(clipId);
      else replace.replaceRule(clipId);
    },
  };
  const ui = { clean: () => void clean.openCleanDialog(), clearMidiKey: clean.clearMidiKey };
  return { hooks, ui, replace, parking, clean };
}
