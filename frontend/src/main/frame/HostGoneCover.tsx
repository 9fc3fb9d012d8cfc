// Across the whole window once the host has gone: nothing under it can be pressed, and it says why.
import { useT } from "../../shared/texts/react";
import { useHostGone } from "./hostGone";

export function HostGoneCover() {
  const t = useT();
  if (!useHostGone()) return null;
  return (
    <div className="host-gone" role="alertdialog" aria-modal="true" data-testid="host-gone">
      <div className="host-gone-box">
        <div className="host-gone-title">{t("app.hostGoneTitle")}</div>
        <div>{t("app.hostGoneMessage")}</div>
      </div>
    </div>
  );
}
