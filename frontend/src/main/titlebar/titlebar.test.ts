import { describe, expect, it } from "vitest";
import { translate } from "../../shared/texts/i18n";
import { aboutText, deskText, fileChip, outputsChip, recentEntries, shortcutsText } from "./rules";

const t = (k: string, p?: Record<string, unknown>) => translate("en", k, p);

describe("menus", () => {
  it("recent files: the newest eight, the name after either separator, the path kept", () => {
    const paths = Array.from({ length: 10 }, (_, i) => (i % 2 ? `C:\\shows\\s${i}.ksrn` : `/home/a/s${i}.ksrn`));
    const got = recentEntries(paths);
    expect(got).toHaveLength(8);
    expect(got.slice(0, 2)).toEqual([{ path: "/home/a/s0.ksrn", name: "s0.ksrn" }, { path: "C:\\shows\\s1.ksrn", name: "s1.ksrn" }]);
  });

  it("the shortcuts list has its 17 lines, headings flush and items indented by two spaces", () => {
    const lines = shortcutsText(t).split("\n");
    expect(lines).toHaveLength(17);
    expect(lines[0]).toBe("FILE");
    expect(lines[1]).toBe("  Ctrl/Cmd+N  New · Ctrl/Cmd+O  Open");
    expect(lines.filter((l) => !l.startsWith("  "))).toEqual(["FILE", "EDIT", "TRANSPORT", "TIMELINE", "VIEW"]);
  });

  it.each([
    [true, "Engine: native (Kestrune shell)"],
    [false, "Engine: browser preview (SIM)"],
  ])("about notice with the bridge ready %s", (ready, line) => {
    const text = aboutText(t, ready);
    expect(text.startsWith("Kestrune v3.1.1\n")).toBe(true);
    expect(text.split("\n")).toContain(line);
  });
});

describe("chips", () => {
  it.each([
    [{ path: "/s/a.ksrn", dirty: true, busy: false }, "File: /s/a.ksrn\n(unsaved changes — Ctrl+S)", "Show *", "var(--neon-yellow)"],
    [{ path: "/s/a.ksrn", dirty: false, busy: true }, "File: /s/a.ksrn\n(saved)", "Show …", "var(--neon-green)"],
    [{ path: null, dirty: true, busy: false }, "Not saved to a file yet — click Save (Ctrl+S)", "Show *", "var(--neon-yellow)"],
    [{ path: null, dirty: false, busy: false }, "New project (no file yet)", "Show", "var(--neon-green)"],
  ])("file chip %j", (p, title, text, dot) => expect(fileChip(t, { ...p, name: "Show" })).toEqual({ title, text, dot }));

  const out = (host: string, port: number, connected: boolean) => ({ host, port, connected });
  it.each([
    ["none on", [out("127.0.0.1", 7000, false), out("127.0.0.1", 7001, false)], {}, { on: 0, total: 2, failing: 0, dot: "off" }],
    ["one on, fine", [out("127.0.0.1", 7000, true), out("127.0.0.1", 7001, false)], { "127.0.0.1:7000": { target: "127.0.0.1:7000", sent: 3, errors: 0, lastOkAgoMs: 5 } }, { on: 1, total: 2, failing: 0, dot: "on" }],
    ["one on whose host is written loosely, error after the last success", [out(" 127.0.0.1 ", 7000, true), out("127.0.0.1", 7001, false)], { "127.0.0.1:7000": { target: "127.0.0.1:7000", sent: 3, errors: 1, lastOkAgoMs: 900, lastErrAgoMs: 10 } }, { on: 1, total: 2, failing: 1, dot: "err" }],
    ["a failing target of an output that is off does not count", [out("127.0.0.1", 7000, false)], { "127.0.0.1:7000": { target: "127.0.0.1:7000", sent: 0, errors: 1, lastErrAgoMs: 10 } }, { on: 0, total: 1, failing: 0, dot: "off" }],
  ])("outputs chip: %s", (_n, outputs, stats, want) => expect(outputsChip(outputs, stats)).toEqual(want));

  it.each([
    ["", "", "—"],
    ["Desk", "", "Desk"],
    ["Desk", "Desk", "Desk"],
    ["Desk", "APC40", "Desk (APC40)"],
  ])("desk text %j %j", (layout, controller, want) => expect(deskText(layout, controller)).toBe(want));
});
