// A folder's timecode start offset, typed as hh:mm:ss:ff; its font shrinks so the whole timecode stays visible.
import { useLayoutEffect, useRef } from "react";
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { fitFontSize } from "./offsetFit";
import { useTimeEntry } from "../ui/timeEntry";
import { CheckedInput } from "../ui/CheckedInput";

let probe: HTMLSpanElement | null = null;

function measure(input: HTMLInputElement, size: number): number {
  if (!probe) {
    probe = document.createElement("span");
    Object.assign(probe.style, { position: "fixed", left: "-10000px", top: "-10000px", visibility: "hidden", whiteSpace: "pre" });
    document.body.appendChild(probe);
  }
  const cs = getComputedStyle(input);
  const letter = parseFloat(cs.letterSpacing);
  const base = parseFloat(cs.fontSize) || size;
  Object.assign(probe.style, {
    fontFamily: cs.fontFamily,
    fontWeight: cs.fontWeight,
    fontStyle: cs.fontStyle,
    fontStretch: cs.fontStretch,
    fontVariantNumeric: cs.fontVariantNumeric,
    fontFeatureSettings: cs.fontFeatureSettings,
    textTransform: cs.textTransform,
    letterSpacing: Number.isFinite(letter) ? `${(letter * size) / base}px` : "normal",
    fontSize: `${size}px`,
  });
  probe.textContent = input.value;
  return probe.getBoundingClientRect().width;
}

function fit(input: HTMLInputElement) {
  const cs = getComputedStyle(input);
  const available = input.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 2;
  if (!(available > 0)) return;
  input.style.fontSize = `${fitFontSize(available, (s) => measure(input, s))}px`;
}

function Field({ folderId, offsetFrames, fps }: { folderId: string; offsetFrames: number; fps: number }) {
  const t = useT();
  const el = useRef<HTMLInputElement>(null);
  const entry = useTimeEntry(offsetFrames, fps, (f) => useStore.getState().setFolderOffset(folderId, f), t("cueList.offsetTitle"));
  useLayoutEffect(() => {
    const input = el.current;
    if (!input) return;
    let raf = 0;
    const later = () => {
      if (!raf)
        raf = requestAnimationFrame(() => {
          raf = 0;
          fit(input);
        });
    };
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(later);
    ro?.observe(input);
    void document.fonts?.ready.then(() => input.isConnected && fit(input));
    return () => {
      ro?.disconnect();
      if (raf) cancelAnimationFrame(raf);
    };
  }, []);
  // Refit whenever the text changes, typed or put back.
  useLayoutEffect(() => {
    if (el.current) fit(el.current);
  }, [entry.input.value]);
  return <CheckedInput {...entry.input} refusal={entry.refusal} ref={el} className={`offset-field${offsetFrames > 0 ? " on" : ""}`} data-testid="folder-offset" />;
}

export function OffsetLine({ folderId, offsetFrames, fps }: { folderId: string; offsetFrames: number; fps: number }) {
  const t = useT();
  return (
    <div className="offset-line" onClick={(e) => e.stopPropagation()}>
      <span className="offset-label">{t("cueList.offset")}</span>
      <Field folderId={folderId} offsetFrames={offsetFrames} fps={fps} />
    </div>
  );
}
