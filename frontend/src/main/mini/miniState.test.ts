import { describe, expect, it } from "vitest";
import { newClip, newCue, newFolder, newTrack } from "../store/records";
import { initialDocument, initialUi } from "../store/state";
import type { CoreState } from "../store/types";
import { buildMiniState, keyframeCurve, miniStateInputs, miniStateText } from "./miniState";

const CSS: Record<string, string> = { "--orange": "#ff8800", "--neon-green": "#27e36a" };
const env = { lang: "de", css: (p: string) => CSS[p] ?? "", recFollow: false, ack: 7 };

// An active folder with a video lane, a locked audio lane and a recording track, and a second folder.
function show(): CoreState {
  const s = { ...initialDocument(), ...initialUi() } as CoreState;
  const f = { ...newFolder("Song"), color: "var(--neon-green)", tracks: [newTrack("V1"), { ...newTrack("A1", "audio"), locked: true }, newTrack("REC", "rec")] };
  const other = { ...newFolder("Encore"), color: "bogus" };
  const cue = { ...newCue({ oscAddress: "/composition/layers/2/clips/5/connect" }), id: "cue1", name: "Intro", color: "var(--nope)" };
  const fader = { ...newCue({ oscAddress: "/composition/layers/1/video/opacity" }), id: "cue2", name: "Fade", mode: "float" as const, color: "#123456" };
  const at = (id: string, folderId: string, c: ReturnType<typeof newClip>) => ({ ...c, id, folderId });
  const clips = {
    late: at("late", f.id, { ...newClip(cue.id, f.tracks[0]!.id, 300, 0, "#112233", ""), startOnly: true, note: "x" }),
    fade: at("fade", f.id, { ...newClip(fader.id, f.tracks[0]!.id, 50, 20, "#000000", ""), keyframes: [{ t: 0, v: 0 }, { t: 1, v: 0.5 }], hidden: true }),
    song: at("song", f.id, { ...newClip(null, f.tracks[1]!.id, 10, 900, "#000000", "Song", { isMusic: true, peaks: Array.from({ length: 100 }, () => 1), audioDuration: 30 }), audioOffset: -2 }),
    rec: at("rec", f.id, newClip(cue.id, f.tracks[2]!.id, 5, 10, "#000000", "R")),
    away: at("away", other.id, newClip(cue.id, other.tracks[0]!.id, 1, 10, "#000000", "A")),
  };
  return { ...s, folders: [f, other], activeFolderId: f.id, cues: { cue1: cue, cue2: fader }, clips, fps: 24.6, selectedClipIds: ["late", "away"], folderPlayheads: { [f.id]: 42 } };
}

describe("mini state document", () => {
  it("lists every folder and the active one in full, with the keys in order", () => {
    const doc = buildMiniState(show(), env);
    expect(Object.keys(doc)).toEqual(["fps", "off", "mode", "running", "ltc", "playing", "active", "lang", "folders", "sel", "cb", "undo", "redo", "ack"]);
    expect([doc.fps, doc.lang, doc.sel, doc.cb, doc.undo, doc.ack]).toEqual([25, "de", ["late"], false, false, 7]);
    const [f, other] = doc.folders as Record<string, unknown>[];
    expect(Object.keys(f!)).toEqual(["id", "name", "offset", "color", "ph", "lanes", "live", "clips", "cues"]);
    expect(Object.keys(other!)).toEqual(["id", "name", "offset", "color", "ph"]);
    expect([f!.color, f!.ph, other!.color, other!.ph]).toEqual(["#27e36a", 42, "#ff8800", null]);
    expect((f!.lanes as { n: string; k: string; lk: boolean }[]).map((l) => [l.n, l.k, l.lk])).toEqual([["V1", "v", false], ["A1", "a", true]]);
    const clips = f!.clips as Record<string, unknown>[];
    expect(clips.map((c) => c.id)).toEqual(["song", "fade", "late"]);
    expect(clips[2]).toEqual({ id: "late", tr: clips[2]!.tr, ln: 0, start: 300, dur: 1, name: "Intro", color: "#112233", slot: "Layer 2 · Column 5 · Clip 5", slotS: "L2 Col5 C5", so: 1, note: 1 });
    expect(clips[0]).toMatchObject({ ln: 1, music: 1, ao: 0, ad: 30, color: "#22d3ee" });
    expect(clips[1]).toMatchObject({ color: "#123456", hid: 1, kf: [[0, 0], [1, 0.5]] });
    expect(f!.cues).toEqual([{ start: 300, name: "Intro" }]);
  });

  it("its text is the document's JSON, and a moving playhead re-uses the active folder's clips as they were", () => {
    const s = show();
    expect(miniStateText(s, env)).toBe(JSON.stringify(buildMiniState(s, env)));
    const clipsBefore = (buildMiniState(s, env).folders[0] as { clips?: unknown }).clips;
    const ticked = { ...s, folderPlayheads: { [s.folders[0]!.id]: 43 } };
    expect(miniStateText(ticked, env)).toBe(JSON.stringify(buildMiniState(ticked, env)));
    expect((buildMiniState(ticked, env).folders[0] as { clips?: unknown; ph?: number })).toMatchObject({ clips: clipsBefore, ph: 43 });
    const renamed = { ...ticked, cues: { ...s.cues, cue1: { ...s.cues.cue1!, name: "Outro" } } };
    expect(miniStateText(renamed, env)).toContain('"name":"Outro"');
  });

  it("while running, a tick of the playing folder's playhead is no change; another folder's playhead is", () => {
    const s = show();
    const [a, b] = s.folders.map((f) => f.id) as [string, string];
    const at = (running: boolean, heads: Record<string, number>) => miniStateInputs({ ...s, running, playingFolderId: a, folderPlayheads: heads }, env);
    const same = (x: unknown[], y: unknown[]) => x.every((v, i) => Object.is(v, y[i]));
    const first = at(true, { [a]: 10, [b]: 5 });
    expect(same(first, at(true, { [a]: 11, [b]: 5 }))).toBe(true);
    expect(same(first, at(true, { [a]: 12, [b]: 6 }))).toBe(false);
    const stopped = at(false, { [a]: 12, [b]: 6 });
    expect(same(stopped, at(false, { [a]: 13, [b]: 6 }))).toBe(false);
  });

  it("squeezes the song's peaks to at most 900 digits", () => {
    const s = show();
    const wp = (n: number) => {
      const song = { ...s.clips.song!, peaks: Array.from({ length: n }, (_, i) => (i % 16) / 15) };
      const doc = buildMiniState({ ...s, clips: { ...s.clips, song } }, env);
      return ((doc.folders[0] as unknown as { clips: { wp?: string }[] }).clips[0]!.wp ?? "").length;
    };
    expect([wp(100), wp(5000)]).toEqual([100, 900]);
  });

  it("a follow clip that triggers a Resolume clip is not marked start-only while its follow is active", () => {
    const s = show();
    const late = { ...s.clips.late!, follow: true, followAuto: true };
    const so = (recFollow: boolean) => (buildMiniState({ ...s, clips: { ...s.clips, late } }, { ...env, recFollow }).folders[0] as unknown as { clips: { id: string; so?: number }[] }).clips.find((c) => c.id === "late")!.so;
    expect([so(false), so(true)]).toEqual([1, undefined]);
  });

  it.each([
    ["a long curve keeps every ceil(n / 240)-th point and the last", 1000, "/composition/layers/1/video/opacity", 201, [1, 1]],
    ["values outside an unknown address's range widen it", 3, "/my/thing", 3, [1, 1]],
  ])("%s", (_, n, address, points, last) => {
    const keys = Array.from({ length: n }, (_, i) => ({ t: i / (n - 1), v: n === 3 ? [-1, 0, 3][i]! : i / (n - 1) }));
    const curve = keyframeCurve(keys, address);
    expect(curve).toHaveLength(points);
    expect(curve[curve.length - 1]).toEqual(last);
    if (n === 3) expect(curve[1]).toEqual([0.5, 0.25]);
  });
});
