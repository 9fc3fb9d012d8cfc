// The input preview beside the LTC button: `scope_get` every 70 ms with one question out at a time, drawn by the
// scope renderer both windows share. The main window keeps the capture running while this window is open.
import { drawScope, scopeLevel, scopeLooksLtc, type ScopeAnswer } from "../shared/scope";
import { t } from "../shared/texts/lang";
import { MINI_FONTS } from "./timeline/draw";

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

export function startScopePreview(invoke: Invoke, canvas: () => HTMLCanvasElement | null, fontPx: () => number): () => void {
  let busy = false;
  // A failed or empty answer is drawn as "no signal", so that an old picture (a green "LTC" above all) never stays
  // up while the input is gone, and the preview is not blank before its first answer.
  const draw = (a: ScopeAnswer | null) => {
    const el = canvas();
    if (!el) return;
    drawScope(el, a, { t, font: MINI_FONTS, labelPx: Math.max(8, Math.round(0.55 * fontPx())) });
    el.dataset.ltc = scopeLooksLtc(a) ? "1" : "0";
    el.dataset.level = String(scopeLevel(a));
  };
  const tick = () => {
    if (busy) return;
    busy = true;
    invoke("scope_get", {})
      .then((answer) => draw(answer && typeof answer === "object" ? (answer as ScopeAnswer) : null))
      .catch(() => draw(null))
      .finally(() => (busy = false));
  };
  draw(null);
  const timer = setInterval(tick, 70);
  return () => clearInterval(timer);
}
