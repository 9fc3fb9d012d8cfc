// The active folder's cards; above 60 only those near the visible part, with spacers for the rest.
import { useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { Cue } from "../store/records";
import { CueCard } from "./CueCard";
import { CARD_GAP, DEFAULT_PITCH, cardSlot, gapHeights, initialRange, isVirtual, nextBase, rangeCapacity, visibleRange, type Range } from "./virtualRange";

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const oy = getComputedStyle(p).overflowY;
    if ((oy === "auto" || oy === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

export interface CueCardsProps {
  cues: Cue[];
  folderId: string;
  focusedCueId: string | null;
  selectedCueIds: ReadonlySet<string>;
  clipOwners: ReadonlySet<string>;
}

// The rendered range with the ring its card keys are taken from (see `cardSlot`).
interface Rendered extends Range {
  base: number;
  span: number;
}

const firstRendered = (count: number): Rendered => {
  const r = initialRange(count);
  return { ...r, base: 0, span: r.to - r.from };
};

export function CueCards({ cues, folderId, focusedCueId, selectedCueIds, clipOwners }: CueCardsProps) {
  const list = useRef<HTMLDivElement>(null);
  const pitch = useRef(DEFAULT_PITCH);
  const virtual = isVirtual(cues.length);
  const [range, setRange] = useState<Rendered>(() => firstRendered(cues.length));
  const count = cues.length;

  useLayoutEffect(() => {
    const el = list.current;
    if (!el || !virtual) return;
    let raf = 0;
    let box: HTMLElement | null = scrollParent(el);
    const compute = () => {
      raf = 0;
      const first = el.querySelector<HTMLElement>(".cue-card");
      if (first) pitch.current = first.getBoundingClientRect().height + CARD_GAP;
      box = scrollParent(el) ?? box;
      const top = el.getBoundingClientRect().top;
      const view = box ? box.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
      const next = visibleRange(view.top - top, view.bottom - top, pitch.current, count);
      const span = rangeCapacity(view.bottom - view.top, pitch.current);
      // Rendered within this frame: left to React's own scheduling, the new range came in a task after the frame
      // was painted, so a fast scroll showed the empty spacer for a frame and then spent a second task per frame.
      flushSync(() =>
        setRange((r) => (r.from === next.from && r.to === next.to && r.span === span ? r : { ...next, span, base: nextBase(r, next, r.base) })),
      );
    };
    const later = () => {
      if (!raf) raf = requestAnimationFrame(compute);
    };
    const scroller: HTMLElement | Window = box ?? window;
    scroller.addEventListener("scroll", later, { passive: true });
    window.addEventListener("resize", later);
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(later);
    ro?.observe(el);
    if (box) ro?.observe(box);
    later();
    return () => {
      if (raf) cancelAnimationFrame(raf);
      scroller.removeEventListener("scroll", later);
      window.removeEventListener("resize", later);
      ro?.disconnect();
    };
  }, [virtual, count]);

  const r = virtual ? { from: Math.min(range.from, count), to: Math.min(range.to, count) } : { from: 0, to: count };
  const gaps = gapHeights(r, count, pitch.current);
  const span = Math.max(range.span, r.to - r.from);
  return (
    <div className={virtual ? "cue-cards virtual" : "cue-cards"} ref={list}>
      {virtual && r.from > 0 && <div className="cue-gap" style={{ height: gaps.above }} />}
      {cues.slice(r.from, r.to).map((c, i) => (
        <CueCard
          key={virtual ? cardSlot(r.from + i, range.base, span) : c.id}
          cue={c}
          folderId={folderId}
          selected={c.id === focusedCueId || selectedCueIds.has(c.id) || clipOwners.has(c.id)}
          multi={selectedCueIds.has(c.id)}
        />
      ))}
      {virtual && r.to < count && <div className="cue-gap" style={{ height: gaps.below }} />}
    </div>
  );
}
