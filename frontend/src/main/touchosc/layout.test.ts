// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { onPage, parseLayout } from "./layout";
import { layoutXml, prop, type XmlNodeSpec } from "./layoutXml";

const root = (children: XmlNodeSpec[], extra: Partial<XmlNodeSpec> = {}): XmlNodeSpec => ({ type: "GROUP", name: "Live", frame: [0, 0, 400, 300], children, ...extra });

describe("parseLayout", () => {
  it("gives the 16 children of a one-note grid the notes 36..51 and keeps children's own INDEX messages apart", () => {
    const pads = Array.from({ length: 16 }, (_, i) => ({ type: "BUTTON", frame: [i * 10, 0, 10, 10] as [number, number, number, number] }));
    const own = { type: "BUTTON", frame: [0, 20, 10, 10] as [number, number, number, number], midi: [{ ch: 1, d1: 60, index: true }, { ch: 1, d1: 70 }] };
    const l = parseLayout(layoutXml(root([
      { type: "GRID", frame: [5, 7, 160, 40], midi: [{ ch: 0, d1: 36 }], children: pads },
      { type: "GRID", frame: [0, 100, 40, 40], children: [{ type: "BUTTON" }, { type: "BUTTON" }, own] },
    ])));
    const grid = l.nodes.filter((c) => c.depth === 2).slice(0, 16);
    expect(grid.map((c) => c.midi[0]!.num)).toEqual(Array.from({ length: 16 }, (_, i) => 36 + i));
    expect(grid.every((c) => c.midi[0]!.fromGrid && c.interactive)).toBe(true);
    expect([grid[3]!.x, grid[3]!.y]).toEqual([35, 7]);
    const third = l.nodes.at(-1)!;
    expect(third.midi.map((m) => [m.num, m.fromGrid])).toEqual([[62, false], [70, false]]);
    expect(l.nodes.filter((c) => c.type === "GRID").every((c) => !c.interactive)).toBe(true);
  });

  it("skips an invisible node with everything below it", () => {
    const l = parseLayout(layoutXml(root([
      { type: "GROUP", id: "hidden", props: [prop("b", "visible", "0")], children: [{ type: "BUTTON", id: "inside", midi: [{ ch: 0, d1: 1 }] }] },
      { type: "BUTTON", id: "shown", props: [prop("b", "visible", "true")], midi: [{ ch: 0, d1: 2 }] },
    ])));
    expect(l.nodes.map((c) => c.id)).toEqual(["n0", "shown"]);
  });

  it("reads OSC paths from their partials: a variable part makes the path inexact", () => {
    const l = parseLayout(layoutXml(root([{
      type: "BUTTON",
      osc: [
        { path: [["CONSTANT", "/composition/layers/1/clips/"], ["ARG", "x"], ["", "/connect"]] },
        { path: [["CONSTANT", "/composition/tempo"], ["PROPERTY", ""]] },
        { path: [["CONSTANT", "/composition/master"]], args: [["constant", "0.5"]] },
        { path: [] },
      ],
    }])));
    expect(l.nodes[1]!.osc).toEqual([
      { path: "/composition/layers/1/clips/{x}/connect", exact: false, args: [] },
      { path: "/composition/tempo{property}", exact: false, args: [] },
      { path: "/composition/master", exact: true, args: [{ type: "CONSTANT", conv: "FLOAT", value: "0.5" }] },
    ]);
  });

  it("reads properties, values, messages and light receivers", () => {
    const l = parseLayout(layoutXml(root([{
      type: "fader",
      id: "f1",
      name: "Opacity",
      frame: [10, 20, 200, 30],
      props: [prop("c", "color", "<r>1</r><g>0.5</g><b>0</b>"), prop("c", "textColor", "<r>0</r><g>0</g><b>0</b><a>0.5</a>"), prop("b", "background", "false"), prop("b", "outline", "TRUE"), prop("f", "cornerRadius", "4.5"), prop("i", "shape", "2"), prop("i", "textAlignH", "abc"), prop("s", "text", "prop text")],
      values: { x: "0.25", text: "" },
      midi: [
        { type: "CONTROL CHANGE", ch: 0, d1: 7 },
        { type: "NOTE_OFF", ch: 0, d1: 1 },
        { type: "SYSEX", ch: 0, d1: 1 },
        { type: "PITCHBEND", ch: 2, d1: 9 },
        { ch: 0, d1: 5, enabled: 0 },
        { ch: 0, d1: 6, send: 0, receive: 1 },
        { ch: 8, d1: 36, send: 0, receive: 1 },
        { ch: 9, d1: 37, send: 0, receive: 1, enabled: 0 },
        { ch: 9, d1: 38, send: 1, receive: 1 },
      ],
    }])));
    const f = l.nodes[1]!;
    expect(f).toMatchObject({
      id: "f1", type: "FADER", name: "Opacity", x: 10, y: 20, w: 200, h: 30, depth: 1, color: "rgba(255,128,0,1)", alpha: 1,
      textColor: "rgba(0,0,0,0.5)", text: "prop text", bg: false, outline: true, radius: 4.5, round: true, align: 0, x0: 0.25, interactive: true,
    });
    expect(f.midi.map((m) => `${m.kind}:${m.ch}:${m.num}`)).toEqual(["cc:0:7", "pb:2:9", "note:9:38"]);
    expect(l.lights).toBe(1);
    expect([l.name, l.w, l.h]).toEqual(["Live", 400, 300]);
  });

  it("records pagers with their pages and the page path of what sits on them", () => {
    const page = (name: string, label?: string): XmlNodeSpec => ({ type: "GROUP", name, props: label ? [prop("s", "tabLabel", label)] : [], children: [{ type: "BUTTON", name: `${name} pad`, midi: [{ ch: 0, d1: 1 }] }] });
    const l = parseLayout(layoutXml(root([{ type: "PAGER", id: "pg", frame: [0, 0, 300, 200], props: [prop("i", "tabbarSize", "30")], children: [page("One", "A"), page(""), { type: "GROUP", id: "p3", name: "Three" }] }])));
    expect(l.pagers).toEqual([{ id: "pg", x: 0, y: 0, w: 300, tabH: 30, pages: [{ id: "p0", name: "A" }, { id: "p1", name: "2" }, { id: "p3", name: "Three" }], pg: [] }]);
    const pads = l.nodes.filter((c) => c.type === "BUTTON");
    expect(pads.map((c) => c.pg)).toEqual([[["pg", 0]], [["pg", 1]]]);
    expect(pads.map((c) => onPage(c, {}))).toEqual([true, false]);
    expect(pads.map((c) => onPage(c, { pg: 1 }))).toEqual([false, true]);
    const noTabs = parseLayout(layoutXml(root([{ type: "PAGER", props: [prop("b", "tabbar", "0"), prop("i", "tabbarSize", "30")] }])));
    expect(noTabs.pagers[0]!.tabH).toBe(0);
  });

  it("takes the size from the controls when the root has none", () => {
    const l = parseLayout(layoutXml({ type: "GROUP", children: [{ type: "BOX", frame: [10, 10, 50, 20] }, { type: "BOX", frame: [100, 5, 10, 300] }] }));
    expect([l.w, l.h]).toEqual([110, 305]);
    expect(parseLayout("<node/>")).toMatchObject({ w: 1, h: 1, name: "" });
  });

  it.each([
    ["<lexml><node>", "xml"],
    ["not xml at all", "xml"],
    ["<lexml><other/></lexml>", "no node"],
  ])("refuses %j with %s", (xml, error) => {
    expect(() => parseLayout(xml)).toThrow(error);
  });

  it("reads deeply nested nodes and numbers that are not numbers", () => {
    const depth = 1000;
    const xml = `<lexml>${'<node type="GROUP"><children>'.repeat(depth)}<node type="BUTTON"><properties>${prop("r", "frame", "<x>x</x><y>1e999</y><w>-</w><h>5</h>")}</properties></node>${"</children></node>".repeat(depth)}</lexml>`;
    const l = parseLayout(xml);
    expect(l.nodes.length).toBe(depth + 1);
    expect(l.nodes.at(-1)).toMatchObject({ x: 0, y: 0, w: 0, h: 5, depth });
    // The test environment's XML parser is slow on deep nesting when the machine is busy.
  }, 30000);
});
