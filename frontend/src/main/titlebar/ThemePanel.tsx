// The interface colour panel: seven palettes, a custom colour and a preview. Every choice is applied at once,
// stored, and reported to the main window.
import { useT } from "../../shared/texts/react";
import { PALETTES, type ThemeChoice } from "../../shared/theme";
import { Modal } from "../ui/Modal";

export function ThemePanel({ choice, onChange, onClose }: { choice: ThemeChoice; onChange: (c: ThemeChoice) => void; onClose: () => void }) {
  const t = useT();
  const name = (key: string, fallback: string) => {
    const v = t(key);
    return v === key ? fallback : v;
  };
  return (
    <Modal title={t("theme.title")} onClose={onClose} className="theme-modal" footer={<button type="button" className="btn primary" onClick={onClose}>{t("theme.done")}</button>}>
      <div className="theme-body" data-testid="theme-panel">
        <p className="theme-intro">{t("theme.intro")}</p>
        <div className="theme-label">{t("theme.presets")}</div>
        <div className="theme-grid">
          {PALETTES.map((p) => (
            <button key={p.id} type="button" className={`theme-swatch${choice.id === p.id ? " sel" : ""}`} data-theme={p.id} onClick={() => onChange({ id: p.id, custom: choice.custom })}>
              <span className="theme-dot" style={{ background: p.base, outline: `3px solid ${p.base}55` }} />
              <span>{name(p.nameKey, p.name)}</span>
            </button>
          ))}
        </div>
        <div className="theme-label">{t("theme.custom")}</div>
        <div className="theme-custom">
          <input type="color" className="theme-color" value={choice.custom} onChange={(e) => onChange({ id: "custom", custom: e.target.value })} />
          <button type="button" className={`theme-swatch${choice.id === "custom" ? " sel" : ""}`} data-theme="custom" onClick={() => onChange({ id: "custom", custom: choice.custom })}>
            <span className="theme-dot" style={{ background: choice.custom }} />
            <span>{choice.custom.toUpperCase()}</span>
          </button>
        </div>
        <div className="theme-label">{t("theme.preview")}</div>
        <div className="theme-preview">
          <button type="button" className="btn primary">{t("theme.samplePrimary")}</button>
          <button type="button" className="btn">{t("theme.sampleDefault")}</button>
          <span className="theme-tag">{t("theme.sampleAccent")}</span>
          <span className="theme-brand">KESTRUNE</span>
        </div>
      </div>
    </Modal>
  );
}
