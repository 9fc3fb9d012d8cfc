import { describe, expect, it } from "vitest";
import { formatLogTime } from "./logTime";
import { routeLines } from "./routing";

const out = (id: string, name: string, host: string, port: number, connected: boolean) => ({ id, name, host, port, connected });
const outputs = [out("a", "Wall", "127.0.0.1", 7001, true), out("b", "Stage", "10.0.0.5", 7000, false), out("c", "Spare", "", 7002, false)];

describe("where a cue goes", () => {
  const cases: [string | undefined, string[]][] = [
    [undefined, ["ok Sends to: Wall (127.0.0.1:7001)", "info Not sent to (OFF): Stage (10.0.0.5:7000) — switch them ON in Address OSC"]],
    ["b", ["warn Sends nowhere — switch an output ON in Address OSC"]],
    ["a", ["ok Sends to: Wall (127.0.0.1:7001)"]],
    ["gone", ["ok Sends to: Wall (127.0.0.1:7001)", "info Not sent to (OFF): Stage (10.0.0.5:7000) — switch them ON in Address OSC"]],
  ];
  it.each(cases)("oscOutId %s", (oscOutId, expected) => {
    expect(routeLines({ oscOutId }, outputs).map((l) => `${l.level} ${l.text}`)).toEqual(expected);
  });
});

describe("monitor row time", () => {
  it("local hours, minutes, seconds and milliseconds", () => {
    const ms = new Date(2026, 11, 14, 14, 3, 7, 42).getTime();
    expect(formatLogTime(ms)).toBe("14:03:07.042");
    expect(formatLogTime(NaN)).toBe("--:--:--.---");
  });
});
