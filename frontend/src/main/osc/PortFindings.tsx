// The port checks as lines with their fixes: under each output card ("oscport"), in the cue inspector for the
// receiving output ("oscport-recv") and beside the OSC input port of the LTC settings ("oscport-in").
import { Markup, useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { oscNet, useOscNet } from ".";
import { autoTriggerActive } from "./learnSlice";
import { inputPortInUse, type OutputTarget } from "./netRules";
import { inputPortChecks, outputPortChecks, type PortFinding } from "./portChecks";

// The findings the inspector repeats: those that stop Resolume's answers from reaching this program.
const RECEIVE_CODES = new Set(["inIsRes", "backWrong", "backAway", "resOutOff", "self"]);
export const receiveFindings = (list: PortFinding[]) => list.filter((f) => RECEIVE_CODES.has(f.code));

function useCheckInput() {
  const inPort = useStore((s) => inputPortInUse(s));
  const res = useOscNet((n) => n.resolume);
  const localIps = useOscNet((n) => n.localIps);
  const alsoIn = useOscNet((n) => n.alsoIn);
  return { inPort, res, localIps, alsoIn };
}

// Applies a fix: an output's port (its old test result no longer applies) or the first input's port.
export function applyPortFix(f: PortFinding, outputId: string | null): void {
  if (!f.fix) return;
  const s = useStore.getState();
  if (f.fix.to === "out" && outputId) {
    s.updateResolume(outputId, { port: f.fix.port });
    oscNet.clearOscTest(outputId);
  } else if (f.fix.to === "in") {
    const first = s.oscInputs[0];
    if (first) s.updateOscInput(first.id, { port: f.fix.port });
  }
}

export function FindingLines({ list, outputId, testid }: { list: PortFinding[]; outputId: string | null; testid: string }) {
  const t = useT();
  if (!list.length) return null;
  return (
    <div className="osc-findings" data-testid={testid}>
      {list.map((f) => (
        <div key={f.code} className={`osc-line ${f.level}`} data-testid={`oscport-${f.code}`}>
          <Markup text={t(`oscport.${f.code}`, f.fields)} />
          {f.fix && (
            <button className="btn sm" data-testid={`oscport-fix-${f.code}`} onClick={() => applyPortFix(f, outputId)}>
              {t(f.fix.to === "out" ? "oscport.useOut" : "oscport.useIn", { port: f.fix.port })}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

export function OutputPortChecks({ out }: { out: OutputTarget & { id: string } }) {
  const c = useCheckInput();
  return <FindingLines list={outputPortChecks(out, c)} outputId={out.id} testid="oscport" />;
}

// For the cue inspector: the receiving output's checks while auto-trigger is active.
export function ReceivePortChecks() {
  const active = useStore((s) => autoTriggerActive(s));
  const outs = useStore((s) => s.resolumeInstances);
  const c = useCheckInput();
  const out = outs.find((o) => o.connected) ?? outs[0];
  if (!active || !out) return null;
  return <FindingLines list={receiveFindings(outputPortChecks(out, c))} outputId={out.id} testid="oscport-recv" />;
}

// For the LTC settings, beside the OSC input port field.
export function InputPortChecks() {
  const outs = useStore((s) => s.resolumeInstances);
  const c = useCheckInput();
  return <FindingLines list={inputPortChecks(outs, c)} outputId={null} testid="oscport-in" />;
}
