// A folder's timecode start offset, typed as hh:mm:ss:ff; its font shrinks so the whole timecode stays visible.
import { useLayoutEffect, useRef } from "react";
import { formatTc, parseTc } from "../../shared/timecode";
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { fitFontSize } from "./offsetFit";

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

function Field({ folderId, text, fps }: { folderId: string; text: string; fps: number }) {
  const t = useT();
  const el = useRef<HTMLInputElement>(null);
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
    fit(input);
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(later);
    ro?.observe(input);
    input.addEventListener("input", later);
    void document.fonts?.ready.then(() => input.isConnected && fit(input));
    return () => {
      ro?.disconnect();
      input.removeEventListener("input", later);
      if (raf) cancelAnimationFrame(raf);
    };
  }, []);
  const above = parseTc(text, fps) > 0;
  return (
    <input
      ref={el}
      className={`offset-field${above ? " on" : ""}`}
      data-testid="folder-offset"
      defaultValue={text}
      title={t("cueList.offsetTitle")}
      spellCheck={false}
      onBlur={(e) => useStore.getState().setFolderOffset(folderId, parseTc(e.currentTarget.value, fps))}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
      }}
    />
  );
}

export function OffsetLine({ folderId, offsetFrames, fps }: { folderId: string; offsetFrames: number; fps: number }) {
  const t = useT();
  const text = formatTc(offsetFrames, fps);
  return (
    <div className="offset-line" onClick={(e) => e.stopPropagation()}>
      <span className="offset-label">{t("cueList.offset")}</span>
      {/* A new field for every stored value, so it always shows what an edit stored. */}
      <Field key={text} folderId={folderId} text={text} fps={fps} />
    </div>
  );
}
