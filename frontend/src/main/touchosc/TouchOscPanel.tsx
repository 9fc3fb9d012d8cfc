// The floating MINI TOUCHOSC panel: the loaded layout drawn small, its page tabs, one click area per control that
// can send something, the connection and mapping status, and the hint of the last click.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useT, useTextsRevision } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { measureSince } from "../frame/debug";
import { Icon } from "../../shared/Icons";
import { trackThrottled } from "../ui/pointerTracker";
import { safeGet, safeSet } from "../../shared/storage";
import { drawLayout } from "./draw";
import { touchOsc, toscFeedback, useTouchOsc } from "./index";
import { onPage, type Control, type Layout, type Pager } from "./layout";
import { matchLayout, targetsOf, type Target } from "./match";
import { initialRect, keepInside, stageScale, WIN_KEY, type Frame, type Rect } from "./panelRect";
import { CONNECTED_MS, FLASH_MS, HINT_MS } from "./touchOsc";
import "../../styles/touchosc.css";

const NARROW = 520;
const FAST_MS = 120;
const SLOW_MS = 2000;

function windowFrame(): Frame {
  const bottom = (id: string) => {
    const el = document.querySelector(`[data-testid="${id}"]`);
    return el ? el.getBoundingClientRect().bottom : null;
  };
  return { winW: window.innerWidth, winH: window.innerHeight, titleBottom: bottom("titlebar"), toolbarBottom: bottom("toolbar") };
}

// The panel's rectangle: stored 300 ms after a change, kept inside the window when it is resized.
function usePanelRect(): [Rect, (r: Rect) => void] {
  const [rect, setRect] = useState<Rect>(() => initialRect(safeGet(WIN_KEY), windowFrame()));
  useEffect(() => {
    const h = setTimeout(() => safeSet(WIN_KEY, JSON.stringify(rect)), 300);
    return () => clearTimeout(h);
  }, [rect]);
  useEffect(() => {
    const onResize = () => setRect((r) => keepInside(r, windowFrame()));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return [rect, (r) => setRect(keepInside(r, windowFrame()))];
}

// Follows the pointer from a press (once per frame) with each move's offset from the start; Escape puts it back.
function follow(e: ReactPointerEvent, start: Rect, move: (dx: number, dy: number) => void, restore: (r: Rect) => void) {
  trackThrottled(e, (p) => move(p.x - e.clientX, p.y - e.clientY), () => restore(start), () => {});
}

// Re-renders every 120 ms while something flashes or a hint shows, else every 2 s (the connection status ages).
function useClock(): number {
  const lit = useTouchOsc((s) => s.lit);
  const picked = useTouchOsc((s) => s.picked);
  const hint = useTouchOsc((s) => s.hint);
  const [now, setNow] = useState(() => performance.now());
  useEffect(() => {
    const n = performance.now();
    const busy = Object.values(lit).some((at) => n - at < FLASH_MS) || (picked && n - picked.at < FLASH_MS) || (hint && n - hint.at < HINT_MS);
    const h = setTimeout(() => setNow(performance.now()), busy ? FAST_MS : SLOW_MS);
    return () => clearTimeout(h);
  }, [now, lit, picked, hint]);
  return now;
}

function useSize(el: HTMLElement | null): { w: number; h: number } {
  const [size, setSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    if (!el) return;
    const read = () => setSize((s) => (s.w === el.clientWidth && s.h === el.clientHeight ? s : { w: el.clientWidth, h: el.clientHeight }));
    read();
    const ro = new ResizeObserver(read);
    ro.observe(el);
    return () => ro.disconnect();
  }, [el]);
  return size;
}

function tooltip(c: Control, targets: Target[], t: (k: string) => string): string {
  const lines = [c.name || c.type];
  for (const tg of targets) lines.push(`→ ${tg.label}${tg.kind === "set" ? ` = ${tg.value}` : ""}  (${tg.via === "osc" ? "OSC" : "MIDI"})`);
  lines.push(targets.length ? t("touchosc.tipClick") : t("touchosc.tipNotMapped"));
  return lines.join("\n");
}

function LayoutCanvas({ layout, scale, pages, mappedIds }: { layout: Layout; scale: number; pages: Record<string, number>; mappedIds: Set<string> }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const w = Math.max(1, Math.round(layout.w * scale));
  const h = Math.max(1, Math.round(layout.h * scale));
  useEffect(() => {
    const cv = ref.current;
    const g = cv?.getContext("2d");
    if (!cv || !g) return;
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    cv.width = Math.round(w * ratio);
    cv.height = Math.round(h * ratio);
    try {
      const t0 = performance.now();
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      drawLayout(g, layout, scale, pages, (c) => mappedIds.has(c.id));
      measureSince("tosc-draw", t0);
    } catch (e) {
      console.error(e);
    }
  }, [layout, scale, pages, mappedIds, w, h]);
  return <canvas ref={ref} className="tosc-canvas" style={{ width: w, height: h }} />;
}

function PageTabs({ pager, scale, shown }: { pager: Pager; scale: number; shown: number }) {
  const height = Math.max(16, (pager.tabH || 40) * scale);
  const choose = (i: number) => useTouchOsc.setState((s) => ({ pages: { ...s.pages, [pager.id]: i } }));
  return (
    <div className="tosc-tabs" style={{ left: pager.x * scale, top: pager.y * scale, width: pager.w * scale, height }}>
      {pager.pages.map((p, i) => (
        <button type="button" key={`${p.id}:${i}`} className={`tosc-tab${i === shown ? " on" : ""}`} title={p.name} onClick={() => choose(i)}>
          {p.name}
        </button>
      ))}
    </div>
  );
}

function Stage({ layout, now }: { layout: Layout; now: number }) {
  const t = useT();
  const texts = useTextsRevision();
  const [stageEl, setStageEl] = useState<HTMLDivElement | null>(null);
  const size = useSize(stageEl);
  const pages = useTouchOsc((s) => s.pages);
  const map = useTouchOsc((s) => s.map);
  const lit = useTouchOsc((s) => s.lit);
  const picked = useTouchOsc((s) => s.picked);
  const fbOn = useTouchOsc((s) => s.fbOn);
  const fbEnabled = useTouchOsc((s) => s.fbEnabled);
  const match = matchLayout(layout, map);
  const scale = size.w && size.h ? stageScale(size.w, size.h, layout.w, layout.h) : 0;
  // What a render between flashes needs from each shown control, worked out once per page, map and language.
  const shown = useMemo(
    () =>
      layout.nodes
        .filter((c) => c.interactive && onPage(c, pages))
        .map((c) => {
          const targets = targetsOf(c, map, match);
          return { c, mapped: targets.length > 0, tip: tooltip(c, targets, t), badge: targets.some((x) => x.via === "midi") ? "MIDI" : "OSC" };
        }),
    // `t` is new each render: the texts' revision stands for it.
    [layout, pages, map, match, texts],
  );
  const mappedIds = useMemo(() => new Set(layout.nodes.filter((c) => c.interactive && targetsOf(c, map, match).length).map((c) => c.id)), [layout, map, match]);
  const root = layout.nodes[0]!;
  return (
    <div className="tosc-stage" ref={setStageEl}>
      {scale > 0 && (
        <div className="tosc-surface" style={{ width: layout.w * scale, height: layout.h * scale, background: root.bg && root.color ? root.color : "#0b0c10" }}>
          <LayoutCanvas layout={layout} scale={scale} pages={pages} mappedIds={mappedIds} />
          {layout.pagers
            .filter((p) => p.pages.length >= 2 && onPage(p, pages))
            .map((p) => (
              <PageTabs key={p.id} pager={p} scale={scale} shown={pages[p.id] ?? 0} />
            ))}
          {shown.map(({ c, mapped, tip, badge }) => {
            const flashing = now - (lit[c.id] ?? -Infinity) < FLASH_MS || (picked?.id === c.id && now - picked.at < FLASH_MS);
            const fb = fbEnabled && !!fbOn[c.id];
            const w = Math.max(2, c.w * scale);
            const h = Math.max(2, c.h * scale);
            return (
              <div
                key={c.id}
                className={`tosc-hit ${mapped ? "mapped" : "unmapped"}${flashing ? " lit" : ""}${fb ? " fb" : ""}`}
                data-testid="tosc-ctl"
                data-name={c.name}
                data-mapped={mapped ? "1" : "0"}
                data-fb={fb ? "1" : "0"}
                title={tip}
                style={{ left: c.x * scale, top: c.y * scale, width: w, height: h, ["--tosc-r" as string]: c.round ? "50%" : `${Math.max(2, c.radius * scale)}px` }}
                onClick={(e) => {
                  const r = e.currentTarget.getBoundingClientRect();
                  touchOsc.clickAt(c, (e.clientX - r.left) / (r.width || 1), (e.clientY - r.top) / (r.height || 1));
                }}
              >
                {mapped && w >= 26 && h >= 16 && <span className="tosc-badge">{badge}</span>}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

function FootLine({ now }: { now: number }) {
  const t = useT();
  const hint = useTouchOsc((s) => s.hint);
  const auto = useStore((s) => s.autoTrigger);
  const cueName = useStore((s) => (s.selectedCueId ? (s.cues[s.selectedCueId]?.name ?? null) : null));
  const live = hint && now - hint.at < HINT_MS ? hint : null;
  const text = live ? live.text : auto && cueName !== null ? t("touchosc.forCue", { name: cueName || "—" }) : auto ? t("touchosc.needCue") : t("touchosc.needAuto");
  return (
    <div className={`tosc-foot${live ? (live.ok ? " ok" : " warn") : ""}`} data-testid="tosc-hint">
      {text}
    </div>
  );
}

export function TouchOscPanel() {
  const t = useT();
  const [rect, setRect] = usePanelRect();
  const now = useClock();
  const layout = useTouchOsc((s) => s.layout);
  const path = useTouchOsc((s) => s.path);
  const name = useTouchOsc((s) => s.name);
  const error = useTouchOsc((s) => s.error);
  const map = useTouchOsc((s) => s.map);
  const port = useTouchOsc((s) => s.port);
  const present = useTouchOsc((s) => s.present);
  const lastMsgAt = useTouchOsc((s) => s.lastMsgAt);
  const fbEnabled = useTouchOsc((s) => s.fbEnabled);
  const narrow = rect.w < NARROW;
  const connected = present || (lastMsgAt > 0 && now - lastMsgAt < CONNECTED_MS);
  const match = matchLayout(layout, map);
  const [controls, mapped] = useMemo(() => {
    const interactive = layout ? layout.nodes.filter((c) => c.interactive) : [];
    return [interactive.length, interactive.filter((c) => targetsOf(c, map, match).length).length];
  }, [layout, map, match]);

  const dragHeader = (e: ReactPointerEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    const start = rect;
    follow(e, start, (dx, dy) => setRect({ ...start, x: start.x + dx, y: start.y + dy }), setRect);
  };
  const dragCorner = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const start = rect;
    follow(e, start, (dx, dy) => setRect({ ...start, w: start.w + dx, h: start.h + dy }), setRect);
  };
  const openButton = (
    <button type="button" className="btn sm" data-testid="tosc-open" title={t("touchosc.open")} onClick={() => void touchOsc.pickLayout()}>
      {narrow ? <Icon name="folder" size={13} /> : t("touchosc.open")}
    </button>
  );

  return (
    <div className="tosc-panel" data-testid="tosc-panel" style={{ left: rect.x, top: rect.y, width: rect.w, height: rect.h }}>
      <div className="tosc-head" onPointerDown={dragHeader}>
        <span className="tosc-mark" />
        <span className="tosc-title">{narrow ? "TOUCHOSC" : t("touchosc.title")}</span>
        <span className={`tosc-dot${connected ? " on" : ""}`} data-testid="tosc-status" data-connected={connected ? "1" : "0"} />
        <span className="tosc-head-gap" />
        <button type="button" className={`btn sm tosc-lights${fbEnabled ? " on" : ""}`} data-testid="tosc-lights" title={t("touchosc.lightsTip")} onClick={() => toscFeedback.setLightsOn(!fbEnabled)}>
          {narrow ? <Icon name="bulb" size={13} /> : t("touchosc.lights")}
        </button>
        {layout && (
          <button type="button" className="btn sm" data-testid="tosc-reload" title={path} onClick={() => void touchOsc.loadLayout(path)}>
            ↻
          </button>
        )}
        {openButton}
        <button type="button" className="btn sm ghost" data-testid="tosc-close" title={t("panel.hide")} onClick={() => touchOsc.setPanel(false)}>
          <Icon name="close" size={13} />
        </button>
      </div>
      <div className="tosc-status">
        <span className="tosc-conn">{connected ? t("touchosc.connected", { port: port || "TouchOSC" }) : t("touchosc.notConnected")}</span>
        {layout && (
          <span className="tosc-name" title={path}>
            {name}
          </span>
        )}
      </div>
      {layout ? (
        <>
          <div className="tosc-mapline">{map && map.n > 0 ? t("touchosc.mapLine", { mapped, controls, device: match.device || "—" }) : t("touchosc.noMap")}</div>
          {fbEnabled && layout.lights === 0 && (
            <div className="tosc-nolights" data-testid="tosc-nolights" title={t("touchosc.noLightsTip")}>
              {t("touchosc.noLights")}
            </div>
          )}
          <Stage layout={layout} now={now} />
          <FootLine now={now} />
        </>
      ) : (
        <div className="tosc-empty">
          {error && (
            <div className="tosc-error" data-testid="tosc-error">
              {t("touchosc.cannotRead", { error })}
            </div>
          )}
          <div className="tosc-help">{t("touchosc.emptyHelp")}</div>
          {openButton}
        </div>
      )}
      <div className="tosc-resize" data-testid="tosc-resize" title={t("touchosc.resize")} onPointerDown={dragCorner} />
    </div>
  );
}
