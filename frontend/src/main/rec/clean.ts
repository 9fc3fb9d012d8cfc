// The clean-up of recordings behind the REC bar's "Clean duplicates" chip (asked through the dialog queue, done
// as one undo step), and the inspector's unlinking of a cue from its MIDI key.
import { t } from "../../shared/texts/lang";
import type { DialogInput } from "../dialogs/dialogQueue";
import type { CoreApi } from "../store/types";
import { cleanPlan, keyOnlyCue } from "./cleanRules";
import type { BpmPad } from "./padsBpm";
import { midiKeyLabel } from "./keys";
import { batch } from "./work";

export interface CleanDeps {
  api: CoreApi;
  pushHistory(): void;
  padOf(key: string): BpmPad | null;
  // Cues the recorder still needs (held keys, the open learn group).
  keep(): Set<string>;
  log(marker: string, text: string): void;
  show(dialog: DialogInput): Promise<string>;
}

export function createClean({ api, pushHistory, padOf, keep, log, show }: CleanDeps) {
  const plan = () => {
    const s = api.getState();
    return cleanPlan({ clips: s.clips, cues: s.cues, fps: s.fps }, padOf, keep());
  };

  function cleanDupes(): number {
    const p = plan();
    if (!p.dupes.length && !p.wrong.length && !p.orphans.length) return 0;
    pushHistory();
    const done = batch(api, (w) => {
      for (const id of p.dupes) w.dropClip(id);
      const used = new Set(Object.values(w.clips).map((c) => c.cueId));
      const orphans = p.orphans.filter((id) => w.cues[id] && !used.has(id));
      for (const id of orphans) w.dropCue(id);
      let fixed = 0;
      for (const id of p.wrong) {
        const cue = w.cues[id];
        if (!cue || typeof cue.midiKey !== "string") continue;
        w.putCue(keyOnlyCue(cue, padOf(cue.midiKey)?.name, midiKeyLabel(cue.midiKey)));
        fixed++;
      }
      return { n: p.dupes.length, m: fixed, k: orphans.length };
    });
    if (done.n) log("●", t("midirec.cleanDone", { n: done.n }));
    if (done.m) log("●", t("midirec.cleanWrongDone", { n: done.m }));
    if (done.k) log("●", t("midirec.cleanOrphansDone", { k: done.k }));
    return done.n + done.m + done.k;
  }

  async function openCleanDialog(): Promise<number> {
    const { dupes, wrong, orphans } = plan();
    const [n, m, k] = [dupes.length, wrong.length, orphans.length];
    const title = t("midirec.cleanTitle");
    if (!n && !m && !k) {
      await show({ kind: "info", title, message: t("midirec.cleanNone") });
      return 0;
    }
    const message = [n > 0 && t("midirec.cleanAsk", { n }), m > 0 && t("midirec.cleanWrong", { m }), k > 0 && t("midirec.cleanOrphans", { k })].filter(Boolean).join("\n\n");
    const go = n > 0 ? t("midirec.cleanGo", { n }) : m > 0 ? t("midirec.cleanFix", { m }) : t("midirec.cleanOrphansGo", { k });
    const answer = await show({ kind: "warn", title, message, buttons: [{ id: "ok", label: go, primary: true }, { id: "cancel", label: t("dialogs.cancel") }] });
    return answer === "ok" ? cleanDupes() : 0;
  }

  function clearMidiKey(cueId: string) {
    const cue = api.getState().cues[cueId];
    if (!cue || cue.midiKey === undefined) return;
    pushHistory();
    const { midiKey: _key, ...rest } = cue;
    api.setState({ cues: { ...api.getState().cues, [cueId]: rest } });
  }

  return { cleanDupes, openCleanDialog, clearMidiKey, plan };
}
