// Writes small TouchOSC layouts as XML: the unit tests' fixtures and the speed measure's big layout. The browser
// test writes the same shape in tests/integration (it runs outside the bundle).
export interface XmlNodeSpec {
  type: string;
  id?: string;
  name?: string;
  frame?: [number, number, number, number];
  props?: string[];
  values?: Record<string, string>;
  midi?: { type?: string; ch: number; d1: number; send?: number; receive?: number; enabled?: number; index?: boolean }[];
  osc?: { path: [string, string][]; args?: [string, string][] }[];
  children?: XmlNodeSpec[];
}

const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
export const prop = (type: string, key: string, value: string) => `<property type="${type}"><key>${esc(key)}</key><value>${value}</value></property>`;

export function nodeXml(n: XmlNodeSpec): string {
  const props = [...(n.name === undefined ? [] : [prop("s", "name", esc(n.name))]), ...(n.frame ? [prop("r", "frame", `<x>${n.frame[0]}</x><y>${n.frame[1]}</y><w>${n.frame[2]}</w><h>${n.frame[3]}</h>`)] : []), ...(n.props ?? [])];
  const values = Object.entries(n.values ?? {}).map(([k, v]) => `<value><key>${esc(k)}</key><default>${esc(v)}</default></value>`);
  const midi = (n.midi ?? []).map(
    (m) =>
      `<midi><enabled>${m.enabled ?? 1}</enabled><send>${m.send ?? 1}</send><receive>${m.receive ?? 0}</receive>` +
      `<message><type>${m.type ?? "NOTE_ON"}</type><channel>${m.ch}</channel><data1>${m.d1}</data1><data2>127</data2></message>` +
      `<values><value><type>CONSTANT</type></value><value><type>${m.index ? "INDEX" : "CONSTANT"}</type></value><value><type>VALUE</type></value></values></midi>`,
  );
  const osc = (n.osc ?? []).map(
    (o) =>
      `<osc><enabled>1</enabled><send>1</send><path>${o.path.map(([t, v]) => `<partial><type>${t}</type><value>${esc(v)}</value></partial>`).join("")}</path>` +
      `<arguments>${(o.args ?? []).map(([t, v]) => `<partial><type>${t}</type><conversion>FLOAT</conversion><value>${esc(v)}</value></partial>`).join("")}</arguments></osc>`,
  );
  return (
    `<node${n.id ? ` ID="${esc(n.id)}"` : ""} type="${n.type}"><properties>${props.join("")}</properties><values>${values.join("")}</values>` +
    `<messages>${midi.join("")}${osc.join("")}</messages><children>${(n.children ?? []).map(nodeXml).join("")}</children></node>`
  );
}

export const layoutXml = (root: XmlNodeSpec) => `<?xml version="1.0" encoding="UTF-8"?><lexml version="3">${nodeXml(root)}</lexml>`;
