// Compares this program's ports with Resolume's own OSC preferences and tells the user, per output and for the
// input port, what will not work and which port would fix it. Shown as "oscport." + code.
import { validPort } from "./host";
import { isLocalHost, type OutputTarget, type ResolumePrefs } from "./netRules";

export type PortLevel = "err" | "warn" | "info" | "ok";
export interface PortFix {
  to: "out" | "in";
  port: number;
}
export interface PortFinding {
  code: string;
  level: PortLevel;
  fields: Record<string, string | number>;
  fix: PortFix | null;
}

export interface PortCheckInput {
  inPort: number | null | undefined;
  res: ResolumePrefs | null;
  localIps: readonly string[];
  alsoIn: number;
}

const SUGGESTED_IN = [7000, 7002, 7004];

export function suggestInPort(res: ResolumePrefs | null, avoid: readonly (number | null | undefined)[]): number | null {
  const out = res?.outPort;
  if (validPort(out) && !avoid.includes(out)) return out;
  return SUGGESTED_IN.find((p) => !avoid.includes(p)) ?? null;
}

const finding = (code: string, level: PortLevel, fields: PortFinding["fields"], fix: PortFix | null = null): PortFinding => ({ code, level, fields, fix });

function found(res: ResolumePrefs | null): ResolumePrefs | null {
  return res?.found ? res : null;
}

// Resolume's answers port compared with our input: shared by the output and the input checks.
function backFinding(res: ResolumePrefs, inPort: number, alsoIn: number, proposed: number | null, rin: number | null, fixUnless: number[], localIps: readonly string[]): PortFinding | null {
  const back = res.outPort;
  if (!res.outOn || !validPort(back) || !isLocalHost(res.outHost, localIps) || back === inPort || proposed === back) return null;
  if (alsoIn === back) return finding("backAlso", "ok", { back, inPort });
  const fix = back !== rin && !fixUnless.includes(back) ? { to: "in" as const, port: back } : null;
  return finding("backWrong", "warn", { back, inPort }, fix);
}

export function outputPortChecks(out: OutputTarget, c: PortCheckInput): PortFinding[] {
  if (!isLocalHost(out.host, c.localIps) || !validPort(out.port)) return [];
  const inPort = c.inPort ?? 7000;
  const res = found(c.res);
  const product = res?.product || "Arena";
  const rin = res && validPort(res.inputPort) ? res.inputPort : null;
  const list: PortFinding[] = [];
  let inIsResFix: number | null = null;
  let selfFixed = false;
  if (res && rin === inPort) {
    inIsResFix = suggestInPort(res, [rin, out.port]);
    list.push(finding("inIsRes", "err", { port: inPort, product }, inIsResFix ? { to: "in", port: inIsResFix } : null));
  } else if (out.port === inPort) {
    selfFixed = rin !== null && rin !== inPort;
    list.push(finding("self", "err", { port: out.port }, selfFixed ? { to: "out", port: rin! } : null));
  }
  if (!res) return list;
  if (!res.inputOn) list.push(finding("resInOff", "warn", { product, port: rin ?? "" }));
  if (rin !== null && out.port !== rin && !selfFixed) list.push(finding("outNotRes", "warn", { port: out.port, res: rin, product }, { to: "out", port: rin }));
  const back = validPort(res.outPort) ? res.outPort : null;
  if (res.outOn && back !== null) {
    if (isLocalHost(res.outHost, c.localIps)) {
      const b = backFinding(res, inPort, c.alsoIn, inIsResFix, rin, [out.port], c.localIps);
      if (b) list.push(b);
    } else if ((res.outHost ?? "").trim() !== "") {
      list.push(finding("backAway", "info", { host: String(res.outHost).trim(), back, inPort }));
    }
  } else {
    list.push(finding("resOutOff", "info", { inPort }));
  }
  if (list.every((f) => f.level === "ok")) list.unshift(finding("ok", "ok", { product, res: rin ?? "", back: back ?? "", inPort }));
  return list;
}

export function inputPortChecks(outputs: readonly OutputTarget[], c: PortCheckInput): PortFinding[] {
  const inPort = c.inPort ?? 7000;
  const res = found(c.res);
  const rin = res && validPort(res.inputPort) ? res.inputPort : null;
  const list: PortFinding[] = [];
  let proposed: number | null = null;
  if (res && rin === inPort) {
    proposed = suggestInPort(res, [rin]);
    list.push(finding("inIsRes", "err", { port: inPort, product: res.product || "Arena" }, proposed ? { to: "in", port: proposed } : null));
  } else {
    const self = outputs.find((o) => isLocalHost(o.host, c.localIps) && Number(o.port) === inPort);
    if (self) list.push(finding("selfIn", "err", { port: inPort, name: self.name ?? "" }));
  }
  const b = res ? backFinding(res, inPort, c.alsoIn, proposed, rin, [], c.localIps) : null;
  if (b) list.push(b);
  return list;
}
