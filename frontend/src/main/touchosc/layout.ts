// Reading a TouchOSC layout (the XML inside a .tosc file) into a flat list of controls with absolute boxes, page
// paths, MIDI and OSC messages. Written against a small element interface so that the page runs it through the web
// view's XML parser and the unit tests through a DOM library's; nothing here draws or touches the page.
//
// The file's shape: <lexml><node ID=".." type="BUTTON"> with <properties> (<property type="r|c|b|i|f|s"><key>
// <value>), <values> (<value><key><default>), <messages> (<midi>, <osc>) and <children> (more <node>s).

export interface XmlElement {
  readonly localName?: string;
  readonly tagName: string;
  readonly children: ArrayLike<XmlElement>;
  readonly textContent: string | null;
  getAttribute(name: string): string | null;
}
export interface XmlDocument {
  readonly documentElement: XmlElement | null;
}
export type XmlParse = (text: string) => XmlDocument;

export type MidiKind = "note" | "cc" | "pc" | "pb";
export interface LayoutMidi {
  kind: MidiKind;
  ch: number;
  num: number;
  data2: number;
  idx: boolean;
  fromGrid: boolean;
}
export interface LayoutOscArg {
  type: string;
  conv: string;
  value: string;
}
export interface LayoutOsc {
  path: string;
  exact: boolean;
  args: LayoutOscArg[];
}
export type PagePath = [string, number][];

export interface Control {
  id: string;
  type: string;
  name: string;
  x: number;
  y: number;
  w: number;
  h: number;
  depth: number;
  pg: PagePath;
  color: string;
  alpha: number;
  textColor: string;
  text: string;
  textSize: number;
  align: number;
  bg: boolean;
  outline: boolean;
  radius: number;
  round: boolean;
  orient: number;
  x0: number;
  interactive: boolean;
  midi: LayoutMidi[];
  osc: LayoutOsc[];
}
export interface Pager {
  id: string;
  x: number;
  y: number;
  w: number;
  tabH: number;
  pages: { id: string; name: string }[];
  pg: PagePath;
}
export interface Layout {
  w: number;
  h: number;
  nodes: Control[];
  pagers: Pager[];
  name: string;
  lights: number;
}

type Rgba = { r: number; g: number; b: number; a: number };
type Rect = { x: number; y: number; w: number; h: number };
type PropValue = string | number | boolean | Rect | Rgba;

const tag = (e: XmlElement) => e.localName ?? e.tagName;
// Direct children looked up by index: a layout of thousands of controls makes these calls by the hundred thousand.
function child(e: XmlElement | null | undefined, name: string): XmlElement | null {
  const list = e?.children;
  if (!list) return null;
  for (let i = 0; i < list.length; i++) if (tag(list[i]!) === name) return list[i]!;
  return null;
}
function childrenNamed(e: XmlElement | null | undefined, name: string): XmlElement[] {
  const out: XmlElement[] = [];
  const list = e?.children;
  if (list) for (let i = 0; i < list.length; i++) if (tag(list[i]!) === name) out.push(list[i]!);
  return out;
}
const text = (e: XmlElement | null | undefined) => (e?.textContent ?? "").trim();
const childText = (e: XmlElement | null | undefined, name: string) => text(child(e, name));
// Numbers that are not numbers read as the fall-back, so a damaged file draws boxes at 0 rather than NaN.
const num = (s: string, def = 0) => {
  if (s === "") return def;
  const n = Number(s);
  return Number.isFinite(n) ? n : def;
};
const isTrue = (s: string) => s === "1" || s.toLowerCase() === "true";

function readProperties(node: XmlElement): Map<string, PropValue> {
  const out = new Map<string, PropValue>();
  for (const p of childrenNamed(child(node, "properties"), "property")) {
    const key = childText(p, "key");
    const v = child(p, "value");
    switch ((p.getAttribute("type") ?? "").toLowerCase()) {
      case "r":
        out.set(key, { x: num(childText(v, "x")), y: num(childText(v, "y")), w: num(childText(v, "w")), h: num(childText(v, "h")) });
        break;
      case "c":
        out.set(key, { r: num(childText(v, "r")), g: num(childText(v, "g")), b: num(childText(v, "b")), a: num(childText(v, "a"), 1) });
        break;
      case "b":
        out.set(key, isTrue(text(v)));
        break;
      case "i":
      case "f":
        out.set(key, num(text(v)));
        break;
      default:
        out.set(key, text(v));
    }
  }
  return out;
}

function readValues(node: XmlElement): Map<string, string> {
  const out = new Map<string, string>();
  for (const v of childrenNamed(child(node, "values"), "value")) out.set(childText(v, "key"), childText(v, "default"));
  return out;
}

const unit = (v: number) => Math.round(Math.min(1, Math.max(0, v)) * 255);
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
function rgba(c: PropValue | undefined): string {
  if (!c || typeof c !== "object" || !("r" in c)) return "";
  return `rgba(${unit(c.r)},${unit(c.g)},${unit(c.b)},${clamp01(c.a)})`;
}

const MIDI_KINDS: Record<string, MidiKind> = {
  NOTE_ON: "note", CONTROLCHANGE: "cc", CONTROL_CHANGE: "cc", PROGRAMCHANGE: "pc", PROGRAM_CHANGE: "pc", PITCHBEND: "pb", PITCH_BEND: "pb",
};

// Messages that can light a pad: they only receive, on a light channel (the file counts channels from 0).
function countLights(node: XmlElement): number {
  let n = 0;
  for (const m of childrenNamed(child(node, "messages"), "midi")) {
    if (childText(m, "enabled") === "0" || childText(m, "receive") !== "1" || childText(m, "send") === "1") continue;
    const msg = child(m, "message") ?? m;
    if (num(childText(msg, "channel"), -1) >= 8) n++;
  }
  return n;
}

function readMidi(node: XmlElement): LayoutMidi[] {
  const out: LayoutMidi[] = [];
  for (const m of childrenNamed(child(node, "messages"), "midi")) {
    if (childText(m, "enabled") === "0" || childText(m, "send") === "0") continue;
    const msg = child(m, "message") ?? m;
    const kind = MIDI_KINDS[childText(msg, "type").toUpperCase().replace(/\s+/g, "_")];
    if (!kind) continue;
    const values = childrenNamed(child(m, "values") ?? child(msg, "values"), "value");
    out.push({
      kind,
      ch: num(childText(msg, "channel")),
      num: num(childText(msg, "data1")),
      data2: num(childText(msg, "data2")),
      idx: childText(values[1], "type").toUpperCase() === "INDEX",
      fromGrid: false,
    });
  }
  return out;
}

function readOsc(node: XmlElement): LayoutOsc[] {
  const out: LayoutOsc[] = [];
  for (const m of childrenNamed(child(node, "messages"), "osc")) {
    if (childText(m, "enabled") === "0" || childText(m, "send") === "0") continue;
    let path = "";
    let exact = true;
    for (const p of childrenNamed(child(m, "path"), "partial")) {
      const type = childText(p, "type").toUpperCase();
      const value = childText(p, "value");
      if (type === "" || type === "CONSTANT") path += value;
      else {
        path += `{${value || type.toLowerCase()}}`;
        exact = false;
      }
    }
    if (!path) continue;
    const args = childrenNamed(child(m, "arguments"), "partial").map((p) => ({
      type: childText(p, "type").toUpperCase(),
      conv: childText(p, "conversion"),
      value: childText(p, "value"),
    }));
    out.push({ path, exact, args });
  }
  return out;
}

const NOT_INTERACTIVE = new Set(["GROUP", "PAGER", "GRID", "LABEL", "BOX", "TEXT"]);

interface Frame {
  el: XmlElement;
  px: number;
  py: number;
  depth: number;
  pg: PagePath;
  grid: { midi: LayoutMidi[]; index: number } | null;
}

export function domXmlParse(text: string): XmlDocument {
  return new DOMParser().parseFromString(text, "application/xml") as unknown as XmlDocument;
}

// Throws "xml" for text that does not parse and "no node" for XML without a control.
export function parseLayout(xml: string, parse: XmlParse = domXmlParse): Layout {
  const doc = parse(String(xml ?? ""));
  const top = doc.documentElement;
  // Parsers report a failure as a "parsererror" element: the document itself, one inside the root, or (text that is
  // no XML at all) one in the body of a stand-in page.
  const failed = (e: XmlElement | null): boolean => !!e && (tag(e) === "parsererror" || !!child(e, "parsererror"));
  if (!top || failed(top) || failed(child(top, "body"))) throw new Error("xml");
  const root = tag(top) === "node" ? top : child(top, "node");
  if (!root) throw new Error("no node");

  const nodes: Control[] = [];
  const pagers: Pager[] = [];
  let lights = 0;
  // An explicit stack rather than recursion: a deeply nested file must not exhaust the call stack.
  const stack: Frame[] = [{ el: root, px: 0, py: 0, depth: 0, pg: [], grid: null }];
  while (stack.length) {
    const { el, px, py, depth, pg, grid } = stack.pop()!;
    const props = readProperties(el);
    if (props.get("visible") === false) continue;
    const values = readValues(el);
    const frame = props.get("frame") as Rect | undefined;
    const isRoot = depth === 0;
    const x = isRoot ? 0 : px + (frame?.x ?? 0);
    const y = isRoot ? 0 : py + (frame?.y ?? 0);
    const type = (el.getAttribute("type") ?? "").toUpperCase();
    lights += countLights(el);

    let midi = readMidi(el);
    if (grid) {
      if (!midi.length && grid.midi.length) midi = grid.midi.map((m) => ({ ...m, num: m.num + grid.index, fromGrid: true }));
      else midi = midi.map((m) => (m.idx ? { ...m, num: m.num + grid.index } : m));
    }
    const osc = readOsc(el);
    const colour = props.get("color");
    const str = (k: string) => (typeof props.get(k) === "string" ? (props.get(k) as string) : "");
    const n = (k: string, def = 0) => (typeof props.get(k) === "number" ? (props.get(k) as number) : def);
    const control: Control = {
      id: el.getAttribute("ID") || `n${nodes.length}`,
      type,
      name: str("name"),
      x,
      y,
      w: frame?.w ?? 0,
      h: frame?.h ?? 0,
      depth,
      pg,
      color: rgba(colour),
      alpha: colour && typeof colour === "object" && "a" in colour ? clamp01(colour.a) : 0,
      textColor: rgba(props.get("textColor")),
      text: values.get("text") || str("text"),
      textSize: n("textSize"),
      align: n("textAlignH", 2),
      bg: props.get("background") !== false,
      outline: props.get("outline") === true,
      radius: n("cornerRadius"),
      round: props.get("shape") === 2,
      orient: n("orientation"),
      x0: num(values.get("x") ?? ""),
      interactive: !NOT_INTERACTIVE.has(type) && midi.length + osc.length > 0,
      midi,
      osc,
    };
    nodes.push(control);

    const kidsOf = childrenNamed(child(el, "children"), "node");
    const frames: Frame[] = [];
    if (type === "PAGER") {
      const pager: Pager = {
        id: control.id,
        x,
        y,
        w: control.w,
        tabH: props.get("tabbar") === false ? 0 : n("tabbarSize"),
        pages: kidsOf.map((p, i) => {
          const pp = readProperties(p);
          const label = typeof pp.get("tabLabel") === "string" ? (pp.get("tabLabel") as string) : "";
          const name = typeof pp.get("name") === "string" ? (pp.get("name") as string) : "";
          return { id: p.getAttribute("ID") || `p${i}`, name: label || name || String(i + 1) };
        }),
        pg,
      };
      pagers.push(pager);
      kidsOf.forEach((k, i) => frames.push({ el: k, px: x, py: y, depth: depth + 1, pg: [...pg, [pager.id, i]], grid: null }));
    } else {
      const gridOf = type === "GRID" ? midi : null;
      kidsOf.forEach((k, i) => frames.push({ el: k, px: x, py: y, depth: depth + 1, pg, grid: gridOf ? { midi: gridOf, index: i } : null }));
    }
    for (let i = frames.length - 1; i >= 0; i--) stack.push(frames[i]!);
  }

  const rootNode = nodes[0]!;
  let w = rootNode.w;
  let h = rootNode.h;
  if (!(w > 0 && h > 0)) {
    w = 0;
    h = 0;
    for (const c of nodes) {
      w = Math.max(w, c.x + c.w);
      h = Math.max(h, c.y + c.h);
    }
  }
  return { w: Math.max(1, w), h: Math.max(1, h), nodes, pagers, name: rootNode.name, lights };
}

// A control or pager is shown when each pager above it shows the page it sits on (page 0 until one is chosen).
export function onPage(item: { pg: PagePath }, pages: Record<string, number>): boolean {
  return item.pg.every(([id, i]) => (pages[id] ?? 0) === i);
}
