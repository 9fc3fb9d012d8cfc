// What kind of value an OSC address takes in Resolume's address space, its range and display unit, whether it
// travels normalised to 0..1, and the same parameter on the "selected" clip/layer/group/column/deck.
// The rules are tried in order on the lower-cased address; the first whose pattern ends the address wins, so
// the order carries meaning (a crossfader transform is a transform, tempocontroller/pause is a trigger).

export type ValueSpec =
  | { kind: "int" | "float"; min: number; max: number; step: number; def: number; unit?: string; norm: boolean; curve?: "speed" }
  | { kind: "string"; def: "" };

export interface Inference {
  selected: string | null;
  tag: string | null;
  value: ValueSpec | null;
}

const trigger = (): ValueSpec => ({ kind: "int", min: 0, max: 1, step: 1, def: 1, norm: false });
const toggle = (): ValueSpec => ({ kind: "int", min: 0, max: 1, step: 1, def: 0, norm: false });
const index = (m: number): ValueSpec => ({ kind: "int", min: 0, max: m, step: 1, def: 0, norm: false });
const fader = (d: number): ValueSpec => ({ kind: "float", min: 0, max: 1, step: 0.001, def: d, norm: true });
const range = (a: number, b: number, d: number, unit: string): ValueSpec => ({ kind: "float", min: a, max: b, step: 0.001, def: d, unit, norm: true });
const speed = (): ValueSpec => ({ kind: "float", min: 0, max: 10, step: 0.001, def: 1, unit: "×", norm: true, curve: "speed" });
const bpm = (): ValueSpec => ({ kind: "float", min: 20, max: 500, step: 0.01, def: 120, unit: " bpm", norm: true });
const text = (): ValueSpec => ({ kind: "string", def: "" });

const N = "\\d+";
const W = "[a-z0-9_]+";
const LAYER = `(?:/layers/${N}|/selectedlayer)`;
const GROUP = `(?:/groups/${N}|/selectedgroup)`;
const CLIP = `(?:/clips/${N}|/selectedclip)`;
const SIX = `(?:/clips/${N}|/selectedclip|/layers/${N}|/selectedlayer|/groups/${N}|/selectedgroup)`;
const TRANSFORM = "transform/(?:effect/)?";

const COMPUTED = Symbol("computed");
type Selected = string | null | typeof COMPUTED | ((m: RegExpMatchArray) => string);

interface Rule {
  re: RegExp;
  selected: Selected;
  tag: string | ((m: RegExpMatchArray) => string);
  value: (m: RegExpMatchArray) => ValueSpec;
}

const F01 = "Float 0.0 - 1.0";
const INT01 = "Int 0 or 1";
const TOGGLE = "Int 0 or 1 (toggle)";

function rule(pattern: string, selected: Selected, tag: Rule["tag"], value: Rule["value"]): Rule {
  return { re: new RegExp(`(?:${pattern})$`), selected, tag, value };
}

const sel = (path: string) => `/composition/${path}`;

const ROTATION_SEGMENTS = new Set(["huerotate", "rotation", "rotationx", "rotationy", "rotationz", "hue"]);

const RULES: Rule[] = [
  rule(`${LAYER}/connectspecificclip`, sel("selectedlayer/connectspecificclip"), "Int (clip index)", () => index(512)),
  rule("/composition/connectspecificcolumn", null, "Int (column index)", () => index(512)),
  rule(`/clips/${N}/connect`, sel("selectedclip/connect"), INT01, trigger),
  rule("/selectedclip/connect", null, INT01, trigger),
  rule(`/columns/${N}/connect`, sel("selectedcolumn/connect"), INT01, trigger),
  rule("/selectedcolumn/connect", null, INT01, trigger),
  rule(`(?:/columns/${N}|/selectedcolumn)/select`, sel("selectedcolumn/select"), INT01, trigger),
  rule(`${CLIP}/select`, sel("selectedclip/select"), INT01, trigger),
  rule(`${CLIP}/clear`, sel("selectedclip/clear"), INT01, trigger),
  rule(`${LAYER}/select`, sel("selectedlayer/select"), INT01, trigger),
  rule(`${LAYER}/clear`, sel("selectedlayer/clear"), INT01, trigger),
  rule(`${GROUP}/select`, sel("selectedgroup/select"), INT01, trigger),
  rule(`(?:/decks/${N}|/selecteddeck)/select`, sel("selecteddeck/select"), INT01, trigger),
  rule(
    `/composition/(?:connectnextcolumn|connectprevcolumn|disconnectall)|${GROUP}/(?:connectnextcolumn|connectprevcolumn|disconnectlayers|clear)|${LAYER}/(?:connectnextclip|connectprevclip)|tempocontroller/(?:resync|tempotap|tempoinc|tempodec|tempopush|tempopull|tempodividetwo|tempomultiplytwo|pause)`,
    null,
    INT01,
    trigger,
  ),
  rule(`/dashboard/link${N}`, null, F01, () => fader(0)),
  rule("transport/controls/playdirection", sel("selectedclip/transport/controls/playdirection"), "Int (index)", () => index(2)),
  rule("transport/controls/(play|pause|restart)", (m) => sel(`selectedclip/transport/controls/${m[1]}`), INT01, trigger),
  rule(`${SIX}/bypassed|${GROUP}/solo|${LAYER}/solo|transport/controls/loop|video/effects/${W}/bypassed`, null, TOGGLE, toggle),
  rule("mixer/blendmode|mixer/blendmode/.*", null, "Int (blend mode index)", () => index(40)),
  rule("crossfader/behaviour", null, "Int (behaviour index)", () => index(8)),
  rule("autopilot|autopilot/.*", null, "Int (autopilot action index)", () => index(8)),
  rule("/name", null, "String", text),
  rule("/connected", null, "Int 0 or 1 (feedback)", toggle),
  rule(`${TRANSFORM}position[xy]`, COMPUTED, `${F01} (range -16384.0 - 16384.0)`, () => range(-16384, 16384, 0, " px")),
  rule(`${TRANSFORM}anchor[xyz]`, COMPUTED, `${F01} (range -8192.0 - 8192.0)`, () => range(-8192, 8192, 0, " px")),
  rule("screenlayertransform/effect/scale", COMPUTED, `${F01} (range 0.0 - 10.0)`, () => range(0, 10, 1, "×")),
  rule(`${TRANSFORM}(?:scale|scalew|scaleh|scalex|scaley)`, COMPUTED, `${F01} (range 0.0 - 1000.0)`, () => range(0, 1000, 100, " %")),
  rule(`${TRANSFORM}rotation[xyz]`, COMPUTED, `${F01} (range -180.0 - 180.0)`, () => range(-180, 180, 0, "°")),
  rule("screenlayertransform/opacity", COMPUTED, F01, () => fader(1)),
  rule(`${CLIP}/video/(?:resize/)?width`, sel("selectedclip/video/width"), `${F01} (range 0.0 - 16384.0)`, () => range(0, 16384, 1920, " px")),
  rule(`${CLIP}/video/(?:resize/)?height`, sel("selectedclip/video/height"), `${F01} (range 0.0 - 16384.0)`, () => range(0, 16384, 1080, " px")),
  rule(`${CLIP}/video/opacity`, sel("selectedclip/video/opacity"), F01, () => fader(1)),
  rule("transport/position", sel("selectedclip/transport/position"), F01, () => fader(0)),
  rule("transport/(?:controls/speed|position/behaviour/speed)", sel("selectedclip/transport/controls/speed"), `${F01} (range 0.0 - 10.0)`, speed),
  rule("transport/controls/duration", null, `${F01} (range 0.0 - 3600.0)`, () => range(0, 3600, 20, " s")),
  rule("transport/controls/cuepoint|transport/controls/cuepoint/.*", null, F01, () => fader(0)),
  rule(
    `transport/(?:cuepoints/setparams/set${N}|cuepoints/jumpparams/jump${N}|position/behaviour/dividetwo|position/behaviour/multiplytwo)`,
    null,
    "Int 0 or 1 (trigger)",
    trigger,
  ),
  rule("transport/position/behaviour/playdirection", null, "Int (index)", () => index(2)),
  rule("transport/position/behaviour/(?:playmode|playmodeaway|syncmode)", null, "Int (index)", () => index(8)),
  rule(`${SIX}/audio/volume`, COMPUTED, `${F01} (range -192.0 - 0.0)`, () => range(-192, 0, 0, " dB")),
  rule(`${SIX}/audio/pan`, COMPUTED, `${F01} (center 0.5)`, () => fader(0.5)),
  rule(`${LAYER}/video/opacity`, sel("selectedlayer/video/opacity"), F01, () => fader(1)),
  rule(`${GROUP}/video/opacity`, sel("selectedgroup/video/opacity"), F01, () => fader(1)),
  rule(`${LAYER}/master`, sel("selectedlayer/master"), F01, () => fader(1)),
  rule(`${GROUP}/master`, sel("selectedgroup/master"), F01, () => fader(1)),
  rule(`${LAYER}/speed`, sel("selectedlayer/speed"), `${F01} (range 0.0 - 10.0)`, speed),
  rule(`${GROUP}/speed`, sel("selectedgroup/speed"), `${F01} (range 0.0 - 10.0)`, speed),
  rule(`${GROUP}/video/(?:resize/)?width`, null, `${F01} (range 0.0 - 16384.0)`, () => range(0, 16384, 1920, " px")),
  rule(`${GROUP}/video/(?:resize/)?height`, null, `${F01} (range 0.0 - 16384.0)`, () => range(0, 16384, 1080, " px")),
  rule(`${LAYER}/transition/duration`, sel("selectedlayer/transition/duration"), `${F01} (range 0.0 - 10.0)`, () => range(0, 10, 1, " s")),
  rule("/composition/video/opacity", null, F01, () => fader(1)),
  rule("/composition/audio/volume", null, `${F01} (range -192.0 - 0.0)`, () => range(-192, 0, 0, " dB")),
  rule("/composition/audio/pan", null, `${F01} (center 0.5)`, () => fader(0.5)),
  rule("/composition/(?:master|opacity)", null, F01, () => fader(1)),
  rule("/composition/speed", null, `${F01} (range 0.0 - 10.0)`, speed),
  rule("tempocontroller/tempo", null, "Float (BPM — sent as 0–1 of 20–500)", bpm),
  rule("tempocontroller/metronome", null, TOGGLE, toggle),
  rule("crossfader/phase", null, F01, () => fader(0.5)),
  rule(`/composition/recorder/record|${LAYER}/smpte[12]quickselect`, null, TOGGLE, toggle),
  rule(`video/effects/${W}/opacity`, null, F01, () => fader(1)),
  rule(
    `(?:/effects/${W}/effect/${W}|video/effects/${W}/${W})(?:/${W})*`,
    null,
    (m) => (ROTATION_SEGMENTS.has(lastSegment(m.input ?? "")) ? `${F01} (range -180.0 - 180.0)` : F01),
    (m) => (ROTATION_SEGMENTS.has(lastSegment(m.input ?? "")) ? range(-180, 180, 0, "°") : fader(0.5)),
  ),
];

function lastSegment(address: string): string {
  const i = address.lastIndexOf("/");
  return address.slice(i + 1);
}

const COMPUTED_STEPS: [RegExp, string][] = [
  [/\/composition\/layers\/\d+\/clips\/\d+\//, "/composition/selectedclip/"],
  [/\/composition\/layers\/\d+\//, "/composition/selectedlayer/"],
  [/\/composition\/groups\/\d+\//, "/composition/selectedgroup/"],
  [/\/composition\/columns\/\d+\//, "/composition/selectedcolumn/"],
  [/\/composition\/decks\/\d+\//, "/composition/selecteddeck/"],
];

export function computedSelected(lower: string): string | null {
  let out = lower;
  for (const [re, to] of COMPUTED_STEPS) out = out.replace(re, to);
  return out === lower ? null : out;
}

export function inferValueType(address: string | null | undefined): Inference {
  const lower = String(address ?? "").toLowerCase();
  for (const r of RULES) {
    const m = lower.match(r.re);
    if (!m) continue;
    const selected = r.selected === COMPUTED ? computedSelected(lower) : typeof r.selected === "function" ? r.selected(m) : r.selected;
    return { selected, tag: typeof r.tag === "function" ? r.tag(m) : r.tag, value: r.value(m) };
  }
  return { selected: null, tag: null, value: null };
}

// Cached by exact text; emptied whole past 800 entries; a throwing inference is remembered as no type.
const cache = new Map<string, ValueSpec | null>();

export function addressValueSpec(address: string | null | undefined): ValueSpec | null {
  const key = String(address ?? "");
  if (cache.has(key)) return cache.get(key)!;
  let spec: ValueSpec | null;
  try {
    spec = inferValueType(key).value;
  } catch {
    spec = null;
  }
  if (cache.size > 800) cache.clear();
  cache.set(key, spec);
  return spec;
}

export function isFloatAddress(address: string | null | undefined): boolean {
  return addressValueSpec(address)?.kind === "float";
}

// Resolume's speed parameters: 0..1 maps to 0..10× along a power curve with 1× at 0.25.
const K = Math.log10(4);
export const speedToNorm = (x: number): number => (x > 0 ? 0.25 * Math.pow(x, K) : 0);
export const normToSpeed = (n: number): number => (n > 0 ? Math.pow(4 * n, 1 / K) : 0);

const round6 = (n: number) => Math.round(n * 1_000_000) / 1_000_000;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const toNum = (v: unknown) => {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};

export function normalise(spec: ValueSpec | null | undefined, value: unknown): unknown {
  if (!spec || spec.kind === "string" || !spec.norm) return value;
  let n: number;
  if (spec.curve === "speed") n = speedToNorm(Math.max(0, toNum(value)));
  else n = (toNum(value) - spec.min) / (spec.max === spec.min ? 1 : spec.max - spec.min);
  return round6(clamp(n, 0, 1));
}

export function denormalise(spec: ValueSpec | null | undefined, value: unknown): unknown {
  if (!spec || spec.kind === "string" || !spec.norm) return value;
  const n = clamp(toNum(value), 0, 1);
  if (spec.curve === "speed") return clamp(normToSpeed(n), spec.min, spec.max);
  return spec.min + n * (spec.max - spec.min);
}
