import { describe, expect, it } from "vitest";
import { OscPicker, pickerCapturing, pickerEntries, type SeenControl } from "./picker";

const OPACITY = "/composition/layers/1/clips/3/video/opacity";
const VOLUME = "/composition/layers/1/clips/3/audio/volume";

describe("OSC picker", () => {
  it("drops what moved in the first second and lists later float controls newest first", () => {
    const p = new OscPicker();
    const opened = 5000;
    for (let t = 0; t < 1000; t += 50) expect(p.feed(OPACITY, [String(t / 1000)], opened, opened + t)).toBeNull();
    expect(p.feed(OPACITY, ["0.9"], opened, opened + 1500)).toBeNull();
    const pub = p.feed(VOLUME, ["0.96875"], opened, opened + 1600);
    expect(Object.keys(pub!)).toEqual([VOLUME]);
    expect(pub![VOLUME]).toMatchObject({ value: 0.96875, count: 1, kind: "float" });
    expect(p.lastValue(VOLUME)).toBe(0.96875);
  });

  it("publishes at most every 160 ms and keeps the last number when a text arrives", () => {
    const p = new OscPicker();
    expect(p.feed(VOLUME, ["0.5"], 0, 2000)).not.toBeNull();
    expect(p.feed(VOLUME, ["x"], 0, 2100)).toBeNull();
    expect(p.feed("/composition/layers/1/video/opacity", ["0.3"], 0, 2161)![VOLUME]).toMatchObject({ value: 0.5, count: 2 });
  });

  it("ignores names, connection reports, selected and position addresses and other trees", () => {
    const p = new OscPicker();
    for (const a of ["/composition/layers/1/name", "/composition/layers/1/clips/1/connected", "/composition/selectedclip/video/opacity", "/composition/layers/1/clips/1/transport/position", "/other/thing"]) {
      expect(p.feed(a, ["0.5"], 0, 5000)).toBeNull();
    }
    expect(p.feed("/smptecontroller/offset", ["0.5"], 0, 5000)).not.toBeNull();
  });

  it("the list shows ten float controls, most recently touched first", () => {
    const seen = Object.fromEntries(
      Array.from({ length: 12 }, (_, i) => [`/composition/layers/${i}/video/opacity`, { value: 0.1, count: 1, firstAt: 0, lastAt: i, touchedAt: i, kind: "float" } as SeenControl]),
    );
    seen["/composition/layers/1/clips/1/connect"] = { value: 1, count: 1, firstAt: 0, lastAt: 99, touchedAt: 99, kind: "int" };
    const list = pickerEntries(seen).map(([a]) => a);
    expect(list).toHaveLength(10);
    expect(list[0]).toBe("/composition/layers/11/video/opacity");
    expect(pickerCapturing(0, 1049)).toBe(true);
    expect(pickerCapturing(0, 1050)).toBe(false);
  });
});
