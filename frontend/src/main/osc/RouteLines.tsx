// "Where a cue goes" under the inspector's output selector.
import { useTextsRevision } from "../../shared/texts/react";
import type { Cue } from "../store/records";
import { useStore } from "../store/store";
import { routeLines } from "./routing";

export function RouteLines({ cue }: { cue: Pick<Cue, "oscOutId"> }) {
  useTextsRevision();
  const outputs = useStore((s) => s.resolumeInstances);
  return (
    <div className="osc-route" data-testid="osc-route">
      {routeLines(cue, outputs).map((l, i) => (
        <div key={i} className={`osc-line ${l.level}`} data-testid={`osc-route-${l.level}`}>
          {l.text}
        </div>
      ))}
    </div>
  );
}
