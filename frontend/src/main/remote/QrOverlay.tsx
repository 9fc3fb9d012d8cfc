// The enlarged QR code over the whole window; the backdrop, the close button or Escape closes it. Escape is taken
// in the capture phase so no other key handler sees it while the code is up.
import { useEffect } from "react";
import { useT } from "../../shared/texts/react";
import { QrCode } from "../ui/QrCode";

export function QrOverlay({ label, url, onClose }: { label: string; url: string; onClose(): void }) {
  const t = useT();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  return (
    <div className="qr-big" data-testid="qr-big" onClick={onClose}>
      <div className="qr-big-box" onClick={(e) => e.stopPropagation()}>
        <div className="web-kind">{label}</div>
        <QrCode text={url} size={360} />
        <div className="web-url">{url}</div>
        <button className="btn" data-testid="qr-big-close" onClick={onClose}>
          {t("remote.close")}
        </button>
      </div>
    </div>
  );
}
