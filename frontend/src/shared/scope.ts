// The LTC input scope: what the back end's preview capture hears, drawn as a strip of [low, high] bars in the
// colour of what the input carries (LTC, some sound, nothing) with a short label, plus the one-line status of an
// answer. Both windows draw with this, so it touches nothing but the canvas and the translation it is given.

// One answer of `scope_get`, as far as the scope reads it; any field may be missing or of the wrong type.
export interface ScopeAnswer {
  ok?: unknown;
  level?: unknown;
  wave?: unknown;
  looksLtc?: unknown;
  tc?: unknown;
  device?: unknown;
  error?: unknown;
}

type Translate = (key: string, params?: Record<string, string | number>) => string;
export type Rgb = readonly [number, number, number];

export const SCOPE_LTC: Rgb = [61, 255, 160];
export const SCOPE_SOUND: Rgb = [255, 197, 49];
export const SCOPE_NONE: Rgb = [150, 160, 175];
// Below this level the input is taken as silent: mains hum and a floating cable stay under it.
const SOUND_LEVEL = 0.01;
// A bar of full scale reaches 42 % of the height above or below the middle, leaving room for the label.
const WAVE_SCALE = 0.42;

const finite = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

export const scopeLevel = (a: ScopeAnswer | null | undefined): number => finite(a?.level);
export const scopeHasSound = (a: ScopeAnswer | null | undefined): boolean => a?.ok === true && scopeLevel(a) > SOUND_LEVEL;
export const scopeLooksLtc = (a: ScopeAnswer | null | undefined): boolean => a?.looksLtc === true;
const errorOf = (a: ScopeAnswer | null | undefined): string | null => (a && a.error !== null && a.error !== undefined && a.error !== "" ? String(a.error) : null);

export function scopeColor(a: ScopeAnswer | null | undefined): Rgb {
  if (scopeLooksLtc(a)) return SCOPE_LTC;
  return scopeHasSound(a) ? SCOPE_SOUND : SCOPE_NONE;
}

// The label drawn in the corner: "!" for a device error, then what the input carries.
export function scopeLabel(a: ScopeAnswer | null | undefined, t: Translate): string {
  if (errorOf(a) !== null) return "!";
  if (scopeLooksLtc(a)) return "LTC";
  return scopeHasSound(a) ? t("scope.signal") : t("scope.none");
}

// One line for tooltips and the large scope: the device, its level and whether LTC is on it.
export function scopeStatus(a: ScopeAnswer | null | undefined, t: Translate): string {
  if (!a) return t("scope.none");
  const error = errorOf(a);
  if (error !== null) return /no audio input device/i.test(error) ? t("ltcDelay.errNoDevice") : `${t("ltcDelay.errNoAudio")} (${error})`;
  const device = text(a.device);
  const head = `${device ? `${device} · ` : ""}${t("scope.level", { pct: Math.round(scopeLevel(a) * 100) })} · `;
  if (scopeLooksLtc(a)) {
    const tc = text(a.tc);
    return head + t("scope.ltcFound") + (tc ? ` ${tc}` : "");
  }
  return head + (scopeHasSound(a) ? t("scope.noLtc") : t("scope.none"));
}

// The pairs of an answer, each non-finite value read as 0 and every non-pair as [0, 0].
export function scopePairs(a: ScopeAnswer | null | undefined): [number, number][] {
  const wave = a?.wave;
  if (!Array.isArray(wave)) return [];
  return wave.map((p) => (Array.isArray(p) ? [finite(p[0]), finite(p[1])] : [0, 0]));
}

// What the renderer needs of a canvas: its CSS box, its backing store and a 2D context.
export interface ScopeCanvas {
  clientWidth: number;
  clientHeight: number;
  width: number;
  height: number;
  getContext(kind: "2d"): ScopeContext | null;
}
export type ScopeContext = Pick<CanvasRenderingContext2D, "clearRect" | "fillRect" | "fillText" | "measureText"> & {
  fillStyle: CanvasRenderingContext2D["fillStyle"];
  font: string;
  textBaseline: CanvasTextBaseline;
};

export interface ScopeDrawOptions {
  label?: boolean;
  t?: Translate;
  font?: string;
  labelPx?: number;
  // Device pixels per CSS pixel; the window's own ratio when not given.
  ratio?: number;
}

const rgba = ([r, g, b]: Rgb, alpha: number) => `rgba(${r},${g},${b},${alpha})`;

export function drawScope(canvas: ScopeCanvas | null | undefined, answer: ScopeAnswer | null | undefined, opts: ScopeDrawOptions = {}): void {
  if (!canvas) return;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const r = opts.ratio ?? (typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1);
  const W = Math.max(1, Math.round(canvas.clientWidth * r));
  const H = Math.max(1, Math.round(canvas.clientHeight * r));
  // Setting a size clears and reallocates the backing store: only when the box really changed.
  if (canvas.width !== W) canvas.width = W;
  if (canvas.height !== H) canvas.height = H;
  ctx.clearRect(0, 0, W, H);

  const c = scopeColor(answer);
  const sound = scopeHasSound(answer);
  const mid = Math.round(H / 2);
  const thin = Math.max(1, Math.round(r));
  ctx.fillStyle = rgba(c, 0.18);
  ctx.fillRect(0, mid, W, thin);

  const pairs = scopePairs(answer);
  if (pairs.length) {
    const w = W / pairs.length;
    const bw = Math.max(1, Math.ceil(w));
    ctx.fillStyle = rgba(c, sound ? 0.95 : 0.35);
    pairs.forEach(([low, high], i) => {
      const top = mid - Math.max(low, high) * WAVE_SCALE * H;
      const bottom = mid - Math.min(low, high) * WAVE_SCALE * H;
      ctx.fillRect(Math.floor(i * w), top, bw, Math.max(thin, bottom - top));
    });
  }

  if (opts.label === false || !opts.t) return;
  const labelPx = opts.labelPx ?? 8;
  const font = opts.font ?? "Montserrat, system-ui, sans-serif";
  const u = labelPx / 8;
  const label = scopeLabel(answer, opts.t);
  ctx.font = `800 ${labelPx * r}px ${font}`;
  ctx.textBaseline = "top";
  let tw = ctx.measureText(label).width;
  const room = Math.round(W - 10 * u * r);
  if (tw > room && tw > 0) {
    ctx.font = `800 ${Math.max(5 * r, Math.floor((labelPx * r * room) / tw))}px ${font}`;
    tw = ctx.measureText(label).width;
  }
  ctx.fillStyle = "rgba(8,10,14,0.78)";
  ctx.fillRect(Math.round(2 * u * r), Math.round(2 * u * r), Math.round(tw + 6 * u * r), Math.round(11 * u * r));
  ctx.fillStyle = rgba(c, 1);
  ctx.fillText(label, Math.round(5 * u * r), Math.round(3.5 * u * r));
}
