import { describe, expect, it } from "vitest";
import { formatTc, formatTcNoFrames, framesToParts, parseTc, partsToFrames, readTc, readTypedTc } from "./timecode";
import { colorToHex, mix, VAR_HEX } from "./colors";
import { accentProperties, readThemeChoice } from "./theme";

describe("timecode helpers", () => {
  it.each([
    ["01:00:00:10", 25, 90_010],
    ["1:10", 25, 35],
    ["00:00:01:99", 25, 49],
    ["5", 25, 125],
    ["1:2:3:4:5", 25, 0],
    ["x:1:00", 25, 25],
    ["00:01:00;02", 29.97, 1_802],
  ])("parse %s at %s", (text, fps, frames) => expect(parseTc(text, fps)).toBe(frames));

  it.each([
    ["5", 25, 125],
    ["5", 30, 150],
    [" 0:02 ", 25, 2],
    ["00:00:02", 30, 2],
    ["1:00", 25, 25],
    ["1:02:03:04", 25, 93_079],
    ["1:02:03:04", 30, 111_694],
    ["01:00:00:00", 25, 90_000],
    ["00:00:01;15", 30, 45],
    ["0.12", 25, 12],
    ["0:0:0:29", 30, 29],
    ["00:00:99:00", 30, 2_970],
    ["99:00:00", 25, 148_500],
    ["１２", 25, 300],
    ["００：００：０２：１５", 30, 75],
    ["00．01", 25, 1],
  ])("reads the typed time %j at %s fps as frame %s", (text, fps, frames) => expect(readTc(text, fps)).toBe(frames));

  it.each([
    ["00:00:02:45", 30],
    ["0:0:0:99", 25],
    ["1:25", 25],
    ["00:00:01:30", 30],
    ["００：００：０２：４５", 30],
  ])("refuses %j at %s fps for its frames, not reading them as the last frame", (text, fps) =>
    expect(readTypedTc(text, fps)).toEqual({ refused: "frames" }));

  it.each([
    ["2s"],
    ["abc"],
    ["-1"],
    ["+1"],
    [""],
    ["   "],
    ["1h"],
    ["1:2:3:4:5"],
    ["1::2"],
    [":5"],
    ["5:"],
    ["1 2"],
    ["1e3"],
    ["0x10"],
    ["1:00\u0000"],
    ["\t5"],
    ["5\n"],
    ["1:\u001b00"],
    ["9007199254740993"],
    ["0:0:9007199254740993:0"],
    ["9007199254740991"],
    [null],
    [42],
  ])("refuses the typed time %j", (text) => {
    expect(readTc(text, 25)).toBeNull();
    expect(readTc(text, 30)).toBeNull();
  });

  it("refuses a pasted megabyte, even of digits and colons", () => {
    expect(readTc("1".repeat(1 << 20), 25)).toBeNull();
    expect(readTc("00:00:01:00".repeat(100_000), 25)).toBeNull();
  });

  it("formats and splits", () => {
    expect(formatTc(90_010, 25)).toBe("01:00:00:10");
    expect(formatTc(1_802, 29.97)).toBe("00:01:00:02");
    expect(formatTcNoFrames(100 * 3600 * 30, 30)).toBe("100:00:00");
    expect(framesToParts(-4, 25)).toEqual({ hours: 0, minutes: 0, seconds: 0, frames: 0 });
    expect(framesToParts(NaN, undefined)).toEqual({ hours: 0, minutes: 0, seconds: 0, frames: 0 });
    expect(partsToFrames({ minutes: 75 }, 30)).toBe(75 * 60 * 30);
    expect(formatTc(45, "abc")).toBe("00:00:01:15");
  });
});

describe("colours and theme", () => {
  it("mixes custom shades", () => {
    expect(mix("#abcdef", 0.35)).toBe("#c8dff5");
    expect(mix("#abcdef", -0.18)).toBe("#8ca8c4");
    expect(mix("#abcdef", -0.4)).toBe("#677b8f");
    expect(mix("#abc", 0)).toBe("#aabbcc");
  });
  it("reads the stored choice", () => {
    expect(readThemeChoice(null)).toEqual({ id: "blue", custom: "#ff2e2e" });
    expect(readThemeChoice("not json")).toEqual({ id: "blue", custom: "#ff2e2e" });
    expect(readThemeChoice('{"id":"custom"}')).toEqual({ id: "custom", custom: "#ff2e2e" });
  });
  it("applies palettes, custom colours and falls back to blue", () => {
    expect(accentProperties("teal")["--orange"]).toBe("#4d8bff");
    expect(accentProperties("pink")["--accent-rgb"]).toBe("255, 77, 157");
    expect(accentProperties("custom", "#abcdef")).toMatchObject({ "--orange-hi": "#c8dff5", "--orange-glow": "rgba(171, 205, 239, 0.55)" });
    expect(accentProperties("custom", null)["--orange"]).toBe("#4d8bff");
  });
  it("resolves colour references", () => {
    const vars: Record<string, string> = { "--orange": " #4d8bff", "--neon-green": "rgb(70, 240.4, 176)" };
    const resolve = (n: string) => vars[n] ?? "";
    expect(colorToHex("var(--orange)", undefined, resolve)).toBe("#4d8bff");
    expect(colorToHex("var(--neon-green)", undefined, resolve)).toBe("#46f0b0");
    expect(colorToHex("var(--missing)", "#000000", resolve)).toBe("#000000");
    expect(colorToHex("", undefined, resolve)).toBe("#ff7a1a");
  });
  it.each([
    ["table, property unreadable", "var(--neon-pink)", VAR_HEX, "#ff4d9d"],
    ["no table, property unreadable", "var(--neon-pink)", undefined, "#ff7a1a"],
    ["table, unknown reference", "var(--nope)", VAR_HEX, "#ff7a1a"],
    ["table, readable property wins", "var(--orange)", VAR_HEX, "#4d8bff"],
  ])("colour field fall-back: %s", (_, color, table, hex) => {
    const resolve = (n: string) => (n === "--orange" ? "#4d8bff" : "");
    expect(colorToHex(color, undefined, resolve, table)).toBe(hex);
  });
});
