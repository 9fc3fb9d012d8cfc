import { beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "../store/deps";
import { useStore } from "../store/store";
import { newClip, newFolder, newTrack } from "../store/records";
import { applyMiniEdit } from "./miniEdits";

setDeps({ bridge: { tcSetFps: vi.fn(async () => undefined), tcSetOffset: vi.fn(async () => undefined), tcStop: vi.fn(async () => undefined), tcSeek: vi.fn(async () => undefined), miniToggle: vi.fn(async () => false), isDesktop: false } });
const S = () => useStore.getState();
const MAX = Number.MAX_SAFE_INTEGER;

// Active folder: V1, V2 (locked), A1 (audio), REC; clips "v" on V1, "lk" on V2, "m" (music) on A1, "r" on REC.
// A second folder holds "x".
beforeEach(() => {
  S().newProject();
  const f = { ...newFolder("Show"), tracks: [newTrack("V1"), { ...newTrack("V2"), locked: true }, newTrack("A1", "audio"), newTrack("REC", "rec")] };
  const g = newFolder("Other");
  const [v1, v2, a1, rec] = f.tracks.map((tr) => tr.id);
  const at = (id: string, folderId: string, c: ReturnType<typeof newClip>) => ({ ...c, id, folderId });
  useStore.setState({
    folders: [f, g],
    activeFolderId: f.id,
    clips: {
      v: at("v", f.id, newClip(null, v1!, 100, 50, "#000000", "V")),
      lk: at("lk", f.id, newClip(null, v2!, 100, 50, "#000000", "L")),
      m: at("m", f.id, { ...newClip(null, a1!, 0, 500, "#000000", "M", { isMusic: true }), audioOffset: 1 }),
      r: at("r", f.id, newClip(null, rec!, 0, 50, "#000000", "R")),
      x: at("x", g.id, newClip(null, g.tracks[0]!.id, 10, 50, "#000000", "X")),
    },
    _history: [],
    _future: [],
  });
});

const tracks = () => S().folders[0]!.tracks.map((tr) => tr.id);
const geometry = (id: string) => [S().clips[id]?.startFrame, S().clips[id]?.durationFrames, S().folders[0]!.tracks.findIndex((tr) => tr.id === S().clips[id]?.track)];
const send = (req: unknown, ack = 3) => applyMiniEdit(S, typeof req === "string" ? req : JSON.stringify(req), ack);

describe("mini edit requests", () => {
  it.each([
    ["a move naming a clip of another folder", () => ({ op: "move", p: { x: { s: 500 } }, n: 4 }), "x", [10, 50, -1], 4],
    ["a clip on a locked track is skipped", () => ({ op: "move", p: { lk: { s: 5 } }, n: 4 }), "lk", [100, 50, 1], 4],
    ["a clip on a recording track is skipped", () => ({ op: "move", p: { r: { s: 5 } }, n: 4 }), "r", [0, 50, 3], 4],
    ["a lane of the other kind is refused, the rest applies", () => ({ op: "move", p: { v: { s: 7, tr: tracks()[2] } }, n: 4 }), "v", [7, 50, 0], 4],
    ["a locked lane is refused", () => ({ op: "move", p: { v: { tr: tracks()[1] } }, n: 4 }), "v", [100, 50, 0], 4],
    ["rounded, never below the first frame or one frame long", () => ({ op: "move", p: { v: { s: -3.4, d: 0 } }, n: 4 }), "v", [0, 1, 0], 4],
    ["huge numbers stop at the largest whole frame", () => ({ op: "move", p: { v: { s: 1e300, d: 1e300 } }, n: 4 }), "v", [MAX, MAX, 0], 4],
    ["numbers that are not finite are ignored", () => ({ op: "move", p: { v: { s: "9", d: null } }, n: 4 }), "v", [100, 50, 0], 4],
    ["ack moves only for a finite number above it", () => ({ op: "move", p: { v: { s: 1 } }, n: "9" }), "v", [1, 50, 0], 3],
    ["an older number leaves ack alone", () => ({ op: "move", p: { v: { s: 1 } }, n: 2 }), "v", [1, 50, 0], 3],
    ["invalid text changes nothing", () => '{"op":"move",', "v", [100, 50, 0], 3],
    ["an unknown op still takes the number", () => ({ op: "explode", ids: ["v"], n: 8 }), "v", [100, 50, 0], 8],
    ["nudge moves the selection by whole frames", () => ({ op: "nudge", ids: ["v", "x"], d: 2.6, n: 4 }), "v", [103, 50, 0], 4],
  ])("%s", (_, req, id, want, ack) => {
    expect(send(req())).toBe(ack);
    expect(geometry(id)).toEqual(want);
  });

  it("a music clip of the playing folder stays, and moves with its offset once stopped", () => {
    useStore.setState({ running: true, playingFolderId: S().activeFolderId });
    send({ op: "move", p: { m: { s: 30, ao: 2 } }, n: 4 });
    expect([S().clips.m!.startFrame, S().clips.m!.audioOffset]).toEqual([0, 1]);
    useStore.setState({ running: false });
    send({ op: "move", p: { m: { s: 30, ao: -2 } }, n: 5 });
    expect([S().clips.m!.startFrame, S().clips.m!.audioOffset]).toEqual([30, 0]);
  });

  it("a move of several clips is one undo step", () => {
    send({ op: "move", p: { v: { s: 10, d: 5 }, m: { s: 20 } }, n: 4 });
    expect([geometry("v"), S().clips.m!.startFrame]).toEqual([[10, 5, 0], 20]);
    S().undo();
    expect([geometry("v"), S().clips.m!.startFrame]).toEqual([[100, 50, 0], 0]);
  });

  it("selection, delete, undo, hide and copy act on the active folder's usable clips only", () => {
    useStore.setState({ clips: { ...S().clips, v: { ...S().clips.v!, cueId: S().addCue({ presetId: "clips" }) } }, _history: [] });
    send({ op: "sel", ids: ["v", "v", "r", "x", "nope"], n: 4 });
    expect(S().selectedClipIds).toEqual(["v"]);
    send({ op: "del", ids: ["v"], n: 5 });
    expect(S().clips.v).toBeUndefined();
    send({ op: "undo", n: 6 });
    expect(S().clips.v).toBeDefined();
    send({ op: "hide", ids: ["v", "x"], n: 7 });
    expect([S().clips.v!.hidden, S().clips.x!.hidden]).toEqual([true, undefined]);
    send({ op: "dup", ids: ["v"], n: 8 });
    expect(Object.values(S().clips).filter((c) => c.name === "V")).toHaveLength(2);
  });
});
