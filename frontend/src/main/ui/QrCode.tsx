// A QR code image: nothing is shown until the image is ready, nor when encoding fails.
import { useEffect, useState } from "react";
import { useT } from "../../shared/texts/react";
import { encodeQr, qrDisplaySize } from "./qrCode";

export function QrCode(props: { text: string; size?: number; title?: string; onClick?: () => void; testid?: string }) {
  const t = useT();
  const size = qrDisplaySize(props.size);
  const [image, setImage] = useState<{ key: string; url: string } | null>(null);
  const key = `${size}:${props.text}`;
  useEffect(() => {
    let alive = true;
    void encodeQr(props.text, size).then((url) => {
      if (alive) setImage(url ? { key, url } : null);
    });
    return () => {
      alive = false;
    };
  }, [props.text, size, key]);
  if (!image || image.key !== key) return null;
  return (
    <img
      className="qr-code"
      src={image.url}
      width={size}
      height={size}
      alt={t("remote.qrAlt")}
      title={props.title}
      onClick={props.onClick}
      data-testid={props.testid}
      style={{ width: size, height: size, background: "#ffffff", borderRadius: 8, imageRendering: "pixelated", cursor: props.onClick ? "zoom-in" : undefined }}
    />
  );
}
