import { describe, expect, it } from "vitest";
import { failing, isLoopback, normalizeHost, targetKey } from "./host";

describe("normalizeHost", () => {
  const cases: [string | null, string, number | null, boolean][] = [
    ["osc://192.168.1.20:7000/foo", "192.168.1.20", 7000, true],
    ["192,168,1,20", "192.168.1.20", null, true],
    ["10;0;0;5", "10.0.0.5", null, true],
    ["300.1.1.1", "300.1.1.1", null, false],
    ["1.2.3", "1.2.3", null, false],
    ["resolume-pc", "resolume-pc", null, true],
    ["-resolume", "-resolume", null, false],
    ["  studio.local:99999 ", "studio.local", null, true],
    ["res olume", "resolume", null, true],
    ["<b>x</b>", "<b>x<", null, false],
    [null, "", null, false],
  ];
  it.each(cases)("%j", (text, host, port, valid) => {
    expect(normalizeHost(text)).toEqual({ host, port, valid });
  });
});

describe("targets", () => {
  it("loopback and target keys", () => {
    expect(["127.0.0.1", " LOCALHOST ", "::1", "0.0.0.0", "127.5.5.5"].every(isLoopback)).toBe(true);
    expect(["192.168.1.2", "", "1127.0.0.1"].some(isLoopback)).toBe(false);
    expect(targetKey({ host: " 127.0.0.1 ", port: "7000" })).toBe("127.0.0.1:7000");
  });
  it("failing means the last thing that happened was an error", () => {
    const s = { target: "a:1", sent: 1, errors: 1 };
    expect(failing({ ...s, lastErrAgoMs: 10 })).toBe(true);
    expect(failing({ ...s, lastErrAgoMs: 10, lastOkAgoMs: 50 })).toBe(true);
    expect(failing({ ...s, lastErrAgoMs: 50, lastOkAgoMs: 10 })).toBe(false);
    expect(failing({ ...s, lastOkAgoMs: 10 })).toBe(false);
    expect(failing(null)).toBe(false);
  });
});
