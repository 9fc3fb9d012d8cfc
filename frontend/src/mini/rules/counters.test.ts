import { describe, expect, it } from "vitest";
import { adoptReport, initialClock } from "./clock";
import { counterTexts, type MiniDoc } from "./counters";

const doc: MiniDoc = {
  fps: 25,
  off: 0,
  playing: "a",
  active: "a",
  folders: [
    { id: "a", name: "A", offset: 25 * 3600, color: "#fff", ph: 10, clips: [{ id: "k1", start: 100, dur: 50 }, { id: "k2", start: 400, dur: 100, hid: 1 }], cues: [{ start: 50, name: "Drop" }, { start: 100, name: "Chorus" }] },
    { id: "b", name: "B", offset: 0, color: "#fff", ph: 12 },
  ],
};
const clock = (report: Record<string, unknown>) => adoptReport(initialClock(), { fps: 25, ...report }, 0);

describe("mini counters", () => {
  it.each([
    ["running in the playing folder", doc, { running: true, pos: 60 }, { current: "01:00:02:10", nextTc: "-00:00:01:15", nextName: "Chorus", remaining: "00:00:03:15" }],
    ["stopped, the shown folder at its playhead", { ...doc, playing: null }, { running: false, pos: 0 }, { current: "01:00:00:10", nextTc: "-00:00:01:15", nextName: "Drop", remaining: "00:00:05:15" }],
    ["past the last cue", doc, { running: true, pos: 200 }, { current: "01:00:08:00", nextTc: "—:—:—:—", nextName: "none", remaining: "00:00:00:00" }],
    ["under LTC with drop frame, the clock's offset", doc, { running: true, pos: 60, src: "ltc", off: 0, drop: true, folder: "a" }, { current: "00:00:02;10", nextTc: "-00:00:01:15", nextName: "Chorus", remaining: "00:00:03:15" }],
    ["before any document", null, { running: false, pos: 30 }, { current: "00:00:01:05", nextTc: "—:—:—:—", nextName: "none", remaining: "00:00:00:00" }],
  ])("%s", (_, d, report, want) => expect(counterTexts(d, clock(report), 0, "none")).toEqual(want));
});
