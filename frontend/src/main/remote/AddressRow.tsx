// One network interface of the running web remote: its QR code, kind, names, subnet and the two addresses.
import { useT } from "../../shared/texts/react";
import { QrCode } from "../ui/QrCode";
import { kindLabelKey, pageAddress, reviewAddress, subnetText, type WebIface } from "./webRemoteRules";

export interface AddressRowProps {
  iface: WebIface;
  port: number;
  accessKey: string;
  first: boolean;
  several: boolean;
  copied: string | null;
  onCopy(text: string): void;
  onEnlarge(): void;
}

export function AddressRow({ iface, port, accessKey, first, several, copied, onCopy, onEnlarge }: AddressRowProps) {
  const t = useT();
  const page = pageAddress(iface.ip, port, accessKey);
  const review = reviewAddress(iface.ip, port, accessKey);
  const subnet = subnetText(iface.ip, iface.netmask);
  const copyButton = (text: string) => (
    <button className="btn web-copy" onClick={() => onCopy(text)}>
      {copied === text ? t("remote.copied") : t("remote.copy")}
    </button>
  );
  return (
    <div className="web-addr" data-testid="web-addr">
      <div className="web-qr">
        <QrCode text={page} size={first ? 140 : 110} title={t("remote.qrEnlarge")} onClick={onEnlarge} testid="web-qr" />
        <div className="web-muted">{t("remote.scanToOpen")}</div>
      </div>
      <div className="web-addr-info">
        <div className="web-kind">
          {t(kindLabelKey(iface.kind))}
          {first && several ? ` — ${t("remote.recommended")}` : ""}
        </div>
        <div className="web-muted">{iface.port ? `${iface.port} · ${iface.name}` : iface.name}</div>
        {subnet && <div className="web-muted">{t("remote.sameNetwork", { subnet })}</div>}
        <div className="web-url">
          <span data-testid="web-url">{page}</span>
          {copyButton(page)}
        </div>
        <div className="web-url">
          <span className="web-muted">{t("remote.review")}</span> <span>{review}</span>
          {copyButton(review)}
        </div>
      </div>
    </div>
  );
}
