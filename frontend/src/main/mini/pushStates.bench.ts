// Cost of the two pushed documents for an active folder of 5,000 clips (run by bench/mini.sh): a full build and
// text, and a playing tick, where only the playhead moved; the web state after one clip moved, serialised whole from
// the built document as before, and built from the kept texts of the folders that did not change.
import { bench, describe } from "vitest";
import { newClip, newCue, newFolder, newTrack } from "../store/records";
import { initialDocument, initialUi } from "../store/state";
import type { CoreState } from "../store/types";
import { webStateBody } from "../remote/webState";
import { miniStateText } from "./miniState";

const CSS: Record<string, string> = { "--orange": "#ff8800", "--accent-rgb": "255,136,0" };
const css = (p: string) => CSS[p] ?? "";
const miniEnv = { lang: "en", css, recFollow: false, ack: 0 };
const webEnv = { lang: "en", i18n: {}, css, skin: null, fallbackText: () => "Cue" };

function show(): CoreState {
  const s = { ...initialDocument(), ...initialUi() } as CoreState;
  const f = { ...newFolder("Show"), tracks: [newTrack("V1"), newTrack("V2"), newTrack("A1", "audio")] };
  const cues: Record<string, ReturnType<typeof newCue>> = {};
  const clips: CoreState["clips"] = {};
  for (let i = 0; i < 5000; i++) {
    const cue = { ...newCue({ oscAddress: `/composition/layers/${(i % 4) + 1}/clips/${(i % 9) + 1}/connect` }), id: `cue${i}`, name: `Cue ${i}` };
    cues[cue.id] = cue;
    clips[`k${i}`] = { ...newClip(cue.id, f.tracks[i % 2]!.id, i * 20, 15, "#ff7a1a", ""), id: `k${i}`, folderId: f.id };
  }
  return { ...s, folders: [f, newFolder("Encore")], activeFolderId: f.id, playingFolderId: f.id, running: true, transportMode: "playing", cues, clips, fps: 25, folderPlayheads: { [f.id]: 0 } };
}

const base = show();
let frame = 0;
const tick = () => ({ ...base, folderPlayheads: { [base.activeFolderId]: ++frame } });
// Three shows that differ from each other by one moved clip, made ahead so that the figures hold no copying.
const movedShows = [0, 1, 2].map((i) => ({ ...base, clips: { ...base.clips, k7: { ...base.clips.k7!, startFrame: 140 + i } } }));
let turn = 0;
const moved = () => movedShows[turn++ % 3]!;

describe("pushed documents, 5,000 clips", () => {
  bench("mini state: full build and text (clips changed)", () => void miniStateText({ ...base, clips: { ...base.clips } }, miniEnv));
  bench("mini state: playing tick (playhead moved)", () => void miniStateText(tick(), miniEnv));
  bench("web state: one clip moved in the active folder", () => void JSON.stringify(webStateBody(moved(), webEnv)));
});
