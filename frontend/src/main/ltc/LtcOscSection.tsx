// The OSC rows of the LTC settings: the inputs the program listens on (with the port checks of the OSC panels)
// and the outputs the cues go to. They act at once, outside the working copy.
import { useT } from "../../shared/texts/react";
import { InputPortChecks } from "../osc/PortFindings";
import { useStore } from "../store/store";

// A port field keeps only whole numbers 1..65535.
const portOf = (text: string): number | null => {
  const n = Number(text);
  return Number.isInteger(n) && n >= 1 && n <= 65535 ? n : null;
};

export function LtcOscSection({ ip }: { ip: string }) {
  const t = useT();
  const inputs = useStore((s) => s.oscInputs);
  const outputs = useStore((s) => s.resolumeInstances);
  const s = useStore.getState;
  return (
    <>
      <div className="ltc-section" data-testid="ltc-osc">
        <div className="ltc-section-head">
          <span>{t("ltc.oscInputs")}</span>
          <button className="btn sm ltc-add" onClick={() => s().addOscInput()}>
            {t("ltc.addInput")}
          </button>
        </div>
        <div className="ltc-ip" data-testid="ltc-this-ip">
          {t("ltc.thisIp")} <b>{ip}</b>
        </div>
        <div className="ltc-hint">{t("ltc.oscInputsHint", { ip })}</div>
        {inputs.map((i, n) => (
          // The program has one input listener, on the first input's port: later inputs are kept in the show but
          // not listened on, and say so.
          <div className={`ltc-osc-input${n > 0 ? " unheard" : ""}`} key={i.id} data-testid="ltc-osc-input" data-listened={n === 0 ? "yes" : "no"}>
            <div className="ltc-osc-row">
              <input value={i.name} onChange={(e) => s().updateOscInput(i.id, { name: e.target.value })} />
              <input value={i.host || "0.0.0.0"} title={t("ltc.listenAddressTitle")} onChange={(e) => s().updateOscInput(i.id, { host: e.target.value })} />
              <input className="ltc-port" inputMode="numeric" value={i.port} onChange={(e) => { const p = portOf(e.target.value); if (p !== null) s().updateOscInput(i.id, { port: p }); }} />
              {inputs.length > 1 && (
                <button className="btn sm" onClick={() => s().removeOscInput(i.id)}>
                  ×
                </button>
              )}
            </div>
            {n > 0 && (
              <div className="ltc-hint ltc-unheard" data-testid="ltc-osc-input-unheard">
                {t("ltc.inputNotListened")}
              </div>
            )}
          </div>
        ))}
        <InputPortChecks />
      </div>
      <div className="ltc-section" data-testid="ltc-osc-out">
        <div className="ltc-section-head">
          <span>{t("ltc.oscOutputs")}</span>
          <button className="btn sm ltc-add" onClick={() => s().addResolume()}>
            {t("ltc.addOutput")}
          </button>
        </div>
        <div className="ltc-hint">{t("ltc.oscOutputsHint")}</div>
        {outputs.map((o) => (
          <div className="ltc-osc-row" key={o.id} data-testid="ltc-osc-output">
            <span className={`dot${o.connected ? " on" : ""}`} />
            <input value={o.name} onChange={(e) => s().updateResolume(o.id, { name: e.target.value })} />
            <input value={o.host} onChange={(e) => s().updateResolume(o.id, { host: e.target.value })} />
            <input className="ltc-port" inputMode="numeric" value={o.port} onChange={(e) => { const p = portOf(e.target.value); if (p !== null) s().updateResolume(o.id, { port: p }); }} />
            {outputs.length > 1 && (
              <button className="btn sm" onClick={() => s().removeResolume(o.id)}>
                ×
              </button>
            )}
          </div>
        ))}
      </div>
    </>
  );
}
