// Where a cue goes, as the inspector words it: the outputs it reaches now, and when it sends to all outputs, the
// ones that are switched off.
import { t } from "../../shared/texts/lang";
import { oscTargets } from "../cues/messages";
import type { Cue, OscOutput } from "../store/records";

export interface RouteLine {
  level: "ok" | "warn" | "info";
  text: string;
}

const hostPort = (o: { host: string; port: unknown }) => `${String(o.host).trim()}:${Number(o.port)}`;

export function routeLines(cue: Pick<Cue, "oscOutId">, outputs: OscOutput[]): RouteLine[] {
  const panel = t("osc.title");
  const targets = oscTargets(cue, outputs);
  const lines: RouteLine[] = [];
  if (targets.length) {
    const names = targets.map((tg) => {
      const o = outputs.find((x) => hostPort(x) === hostPort(tg));
      return o ? `${o.name} (${hostPort(tg)})` : hostPort(tg);
    });
    lines.push({ level: "ok", text: t("inspector.routeTo", { list: names.join(", ") }) });
  } else {
    lines.push({ level: "warn", text: t("inspector.routeNone", { panel }) });
  }
  // A cue naming an output that no longer exists goes to all outputs too.
  const toAll = !cue.oscOutId || cue.oscOutId === "all" || !outputs.some((o) => o.id === cue.oscOutId);
  const off = toAll ? outputs.filter((o) => !o.connected && String(o.host ?? "").trim() !== "") : [];
  if (off.length) lines.push({ level: "info", text: t("inspector.routeOff", { list: off.map((o) => `${o.name} (${hostPort(o)})`).join(", "), panel }) });
  return lines;
}
