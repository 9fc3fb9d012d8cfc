import { describe, expect, it } from "vitest";
import { FakeTimers } from "./fakeTimers";
import { LearnCapture } from "./learnCapture";

function rig() {
  const timers = new FakeTimers();
  const lines: string[] = [];
  const commits: { at: number; choice: ReturnType<LearnCapture["choice"]> }[] = [];
  const cap: LearnCapture = new LearnCapture("cue1", timers, (mark, key) => lines.push(`${mark} ${key}`), () => {
    commits.push({ at: timers.now() - cap.armedAt, choice: cap.choice() });
    cap.end();
  });
  const send = (address: string, ...args: unknown[]) => cap.feed(address, args);
  return { timers, lines, commits, send };
}

describe("learn capture", () => {
  it("ignores the background of its first 600 ms and commits a later press 120 ms after it", () => {
    const r = rig();
    for (let i = 0; i < 6; i++) {
      r.send("/composition/layers/1/clips/1/video/opacity", String(i / 10));
      r.timers.advance(100);
    }
    r.timers.advance(100);
    r.send("/composition/layers/1/clips/1/video/opacity", "0.9");
    r.send("/composition/columns/4/connect", "1");
    r.timers.advance(119);
    expect(r.commits).toEqual([]);
    r.timers.advance(1);
    expect(r.commits).toEqual([{ at: 820, choice: { address: "/composition/columns/4/connect", value: 1 } }]);
    expect(r.lines.filter((l) => l.includes("RecordingBackground")).length).toBe(2);
    expect(r.lines).toContain("◉ store.learnBackgroundDone");
    expect(r.lines).toContain("◎ store.learnPressed");
  });

  it("a release is no press: the pressed address stays the choice", () => {
    const r = rig();
    r.timers.advance(700);
    r.send("/composition/layers/2/clips/5/connect", "1");
    r.timers.advance(100);
    r.send("/composition/layers/2/clips/5/connect", "0");
    r.timers.advance(180);
    expect(r.commits.map((c) => [c.at, c.choice?.address])).toEqual([[980, "/composition/layers/2/clips/5/connect"]]);
  });

  it("catches a new control 180 ms after its last move", () => {
    const r = rig();
    r.timers.advance(700);
    r.send("/composition/layers/1/clips/3/audio/volume", "0.5");
    r.send("/composition/layers/1/clips/3/audio/volume", "0.52");
    r.timers.advance(100);
    r.send("/composition/layers/1/clips/3/audio/volume", "0.96875");
    r.timers.advance(179);
    expect(r.commits).toEqual([]);
    r.timers.advance(1);
    expect(r.commits[0].choice).toEqual({ address: "/composition/layers/1/clips/3/audio/volume", value: 0.96875 });
  });

  it("catches a background control only by a decisive drag", () => {
    const r = rig();
    r.send("/composition/master", "0.1");
    r.timers.advance(700);
    r.send("/composition/master", "0.105");
    r.timers.advance(300);
    expect(r.commits).toEqual([]);
    for (const v of ["0.3", "0.32", "0.35", "0.38"]) {
      r.send("/composition/master", v);
      r.timers.advance(50);
    }
    r.timers.advance(220);
    expect(r.commits[0].choice).toEqual({ address: "/composition/master", value: 0.38 });
    expect(r.lines).toContain("· store.learnSawDrag");
    expect(r.lines).toContain("◎ store.learnCaughtDrag");
  });

  it("without anything decisive the largest step commits after 60 s of the first message", () => {
    const r = rig();
    r.send("/composition/layers/1/video/opacity", "0.5");
    r.send("/composition/layers/2/video/opacity", "0.5");
    r.timers.advance(700);
    r.send("/composition/layers/1/video/opacity", "0.52");
    r.send("/composition/layers/2/video/opacity", "0.56");
    r.send("/composition/layers/1/clips/1/transport/position", "0.1");
    r.send("/composition/layers/1/clips/1/transport/position", "0.9");
    r.timers.advance(58_000);
    expect(r.commits).toEqual([]);
    r.timers.advance(2_000);
    expect(r.commits).toHaveLength(1);
    expect(r.commits[0].at).toBe(60_000);
    expect(r.commits[0].choice?.address).toBe("/composition/layers/1/clips/1/transport/position");
  });

  it("hears nothing from names, connection reports, selected addresses or other trees", () => {
    const r = rig();
    r.timers.advance(700);
    for (const a of ["/composition/selectedclip/connect", "/composition/Selectedlayer/video/opacity", "/composition/layers/1/name", "/composition/layers/1/clips/1/connected", "/layers/1/clips/1/connect"]) {
      r.send(a, "1");
      r.send(a, "0.3");
    }
    r.timers.advance(61_000);
    expect(r.commits).toEqual([]);
    expect(r.lines).toEqual([]);
  });

  it("reads hostile arguments as numbers or nothing", () => {
    const r = rig();
    r.timers.advance(700);
    r.send("/composition/layers/1/clips/1/connect", "NaN");
    r.send("/composition/x", "1e999", "<b>");
    r.timers.advance(300);
    expect(r.commits[0].choice).toEqual({ address: "/composition/layers/1/clips/1/connect", value: null });
  });
});
