// The toolbar's input scope, 96 × 26: drawn with its label on every answer and again, from the last answer, when
// the language changes; the tooltip carries the status and the attributes say whether LTC is on the input and how
// loud it is.
import { useEffect, useRef } from "react";
import { drawScope, scopeLevel, scopeLooksLtc, scopeStatus, type ScopeAnswer } from "../../shared/scope";
import { t } from "../../shared/texts/lang";
import { useTextsRevision } from "../../shared/texts/react";
import { useScope } from "./useScope";
import "../../styles/ltc.css";

export function LtcScope() {
  const ref = useRef<HTMLCanvasElement>(null);
  const title = useRef("");
  const last = useRef<ScopeAnswer | null>(null);
  const texts = useTextsRevision();
  const paint = (a: ScopeAnswer | null) => {
    last.current = a;
    const c = ref.current;
    if (!c) return;
    drawScope(c, a, { t });
    c.dataset.ltc = scopeLooksLtc(a) ? "1" : "0";
    c.dataset.level = String(scopeLevel(a));
    const next = `${t("scope.title")}\n${scopeStatus(a, t)}`;
    if (next !== title.current) c.title = title.current = next;
  };
  useEffect(() => paint(last.current), [texts]);
  useScope(paint);
  return <canvas ref={ref} className="ltc-scope" data-testid="ltc-scope" data-ltc="0" data-level="0" />;
}
