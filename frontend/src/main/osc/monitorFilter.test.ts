import { describe, expect, it } from "vitest";
import { createMonitorFilter } from "./monitorFilter";

function rig() {
  let t = 1_000_000;
  const filter = createMonitorFilter(() => t);
  const lines: string[] = [];
  const send = (address: string, ...args: unknown[]) => {
    const line = filter({ address, args, from: "127.0.0.1:7002" });
    if (line !== null) lines.push(line);
  };
  return { lines, send, advance: (ms: number) => (t += ms) };
}

describe("incoming OSC filter of the monitor", () => {
  it("lists a press, not its release", () => {
    const r = rig();
    r.send("/composition/layers/1/clips/2/connect", "1");
    r.advance(800);
    r.send("/composition/layers/1/clips/2/connect", "0");
    expect(r.lines).toEqual(["127.0.0.1:7002 /composition/layers/1/clips/2/connect 1"]);
  });

  it("lists a fader sweep once at its start, and a later jump of 0.15 or more", () => {
    const r = rig();
    for (let i = 0; i <= 100; i++) {
      r.send("/composition/layers/1/video/opacity", String(i / 100));
      r.advance(9);
    }
    expect(r.lines).toHaveLength(1);
    r.advance(700);
    r.send("/composition/layers/1/video/opacity", "0.2");
    r.send("/composition/layers/1/video/opacity", "0.9");
    expect(r.lines).toHaveLength(2);
    expect(r.lines[1]).toMatch(/opacity 0\.2$/);
  });

  it("keeps one line per address per 700 ms, 20 lines per second, and never positions", () => {
    const r = rig();
    r.send("/composition/layers/1/name", "A");
    r.advance(300);
    r.send("/composition/layers/1/name", "B");
    expect(r.lines).toHaveLength(1);
    r.advance(1100);
    for (let i = 0; i < 30; i++) r.send(`/composition/layers/${i}/clips/1/connect`, "1");
    r.send("/composition/layers/1/clips/1/transport/position", "0.5");
    expect(r.lines).toHaveLength(21);
    r.advance(1001);
    r.send("/composition/layers/99/clips/1/connect", "1");
    expect(r.lines).toHaveLength(22);
  });

  it("shows hostile input as text and stays bounded", () => {
    const r = rig();
    r.send("/a\n<b>\u202e", "1e999", "NaN", "-", "");
    expect(r.lines).toEqual(["127.0.0.1:7002 /a\n<b>\u202e 1e999 NaN - "]);
    for (let i = 0; i < 5000; i++) {
      r.advance(1001);
      r.send(`/flood/${i}`, String(i));
    }
    expect(r.lines.length).toBe(5001);
  });
});
