// The large input scope: fills its box, drawn without the label, with the status line under it.
import { useEffect, useRef, useState } from "react";
import { drawScope, scopeStatus, type ScopeAnswer } from "../../shared/scope";
import { t } from "../../shared/texts/lang";
import { useScope } from "./useScope";
import "../../styles/ltc.css";

export function LtcScopeBig() {
  const ref = useRef<HTMLCanvasElement>(null);
  const [status, setStatus] = useState(() => scopeStatus(null, t));
  const paint = (a: ScopeAnswer | null) => {
    drawScope(ref.current, a, { label: false });
    setStatus(scopeStatus(a, t));
  };
  useEffect(() => paint(null), []);
  useScope(paint);
  return (
    <div className="ltc-scope-big-wrap">
      <canvas ref={ref} className="ltc-scope-big" data-testid="ltc-scope-big" />
      <div className="ltc-scope-status" data-testid="ltc-scope-status">
        {status}
      </div>
    </div>
  );
}
