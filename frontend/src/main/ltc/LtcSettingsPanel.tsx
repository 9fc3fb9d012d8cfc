// The LTC settings: song output, LTC input and channel, frame rate and delay compensation on a working copy that
// reaches the project only on Save; the "Multitrack control" switch acts at once.
import { useEffect, useRef, useState } from "react";
import { t as tNow } from "../../shared/texts/lang";
import { Markup, useT } from "../../shared/texts/react";
import { bridge } from "../bridge";
import { convertProjectFps, ltcDrive } from "../engine";
import { pushLog } from "../store/log";
import { useStore } from "../store/store";
import type { LtcSettings } from "../store/records";
import type { CoreApi } from "../store/types";
import { HelpTip } from "../ui/HelpTip";
import { Modal } from "../ui/Modal";
import { DelaySection } from "./DelaySection";
import { LtcOscSection } from "./LtcOscSection";
import { listAudioDevices, onDeviceChange, probeChannels } from "./devices";
import { errorText } from "./readers";
import {
  channelCount, channelOptionLabel, channelOptions, defaultChoice, deviceOptionLabel, FRAME_RATES, keptChannel, needsRestart, savedSettings,
  shownDevices, type DeviceEntry, type DeviceLists,
} from "./settingsRules";
import "../../styles/ltc.css";

export type LtcWorking = LtcSettings;

const api = useStore as unknown as CoreApi;

// The device lists, fetched on opening, on Refresh and on every device change while the panel is open.
function useDeviceLists(): [DeviceLists | null, () => void] {
  const [lists, setLists] = useState<DeviceLists | null>(null);
  const asked = useRef(0);
  const refresh = () => {
    const my = ++asked.current;
    void listAudioDevices(bridge).then((l) => my === asked.current && setLists(l));
  };
  useEffect(() => {
    refresh();
    return onDeviceChange(refresh);
  }, []);
  return [lists, refresh];
}

// A device choice with its Refresh button.
function DevicePick(props: { testid: string; value: string; devices: DeviceEntry[]; onChoose: (label: string) => void; onRefresh: () => void }) {
  const t = useT();
  return (
    <div className="ltc-pick">
      <select value={props.value} data-testid={props.testid} onChange={(e) => props.onChoose(e.target.value)}>
        {props.devices.map((d) => (
          <option key={d.label} value={d.label}>
            {deviceOptionLabel(d, t)}
          </option>
        ))}
      </select>
      <button className="btn sm" title={t("ltc.rescanTitle")} onClick={props.onRefresh}>
        {t("ltc.refresh")}
      </button>
    </div>
  );
}

function ReceivingLine({ detected }: { detected: number }) {
  const t = useT();
  const info = useStore((s) => s.ltcInfo);
  const parts: string[] = [];
  if (info.source) {
    parts.push(info.device, t("ltc.channelOf", { channel: info.channel, channels: info.channels || "?" }));
    if (info.sampleRate) parts.push(`${(info.sampleRate / 1000).toFixed(1)} kHz`);
    if (info.measuredFps) parts.push(t("ltc.sourceFps", { fps: info.measuredFps.toFixed(2) }) + (info.drop ? " DF" : ""));
  }
  return (
    <>
      <div className="ltc-receiving" data-testid="ltc-receiving">
        {t("ltc.channelsDetected")} {detected}
        {info.source && (
          <>
            {" · "}
            <Markup text={t("ltc.receiving", { source: info.source === "native" ? t("ltc.sourceNative") : "WebAudio" })} />
            {parts.map((p) => ` · ${p}`).join("")}
          </>
        )}
      </div>
      {info.error && (
        <div className="ltc-error" data-testid="ltc-error">
          {t("ltc.error", { error: info.error })}
        </div>
      )}
    </>
  );
}

export function LtcSettingsPanel({ onClose }: { onClose: () => void }) {
  const t = useT();
  const reading = useStore((s) => s.ltc.reading);
  // The LTC frame rate is the project's: starting from a stale `frames` would make a Save of anything else
  // convert every clip of the show to that rate.
  const [work, setWork] = useState<LtcWorking>(() => {
    const s = useStore.getState();
    return { ...s.ltc, frames: s.fps || s.ltc.frames };
  });
  const patch = (p: Partial<LtcWorking>) => setWork((w) => ({ ...w, ...p }));
  const [lists, refresh] = useDeviceLists();
  const [detected, setDetected] = useState(2);
  const [ip, setIp] = useState("…");
  const picked = useRef(false);
  const chosen = useRef({ input: false, output: false });
  const probe = useRef(0);

  const inputs = lists ? shownDevices(lists.inputs, work.audioInput) : [];
  const outputs = lists ? shownDevices(lists.outputs, work.audioOutput) : [];

  // Learns the channels of the chosen input; only the newest question's answer counts.
  function detect(entry: DeviceEntry | undefined) {
    const my = ++probe.current;
    const apply = (n: number) => {
      if (my !== probe.current) return;
      setDetected(n);
      setWork((w) => ({ ...w, channel: keptChannel(w.channel, channelOptions(n)) }));
    };
    if (entry && typeof entry.channels === "number") apply(channelCount(entry.channels));
    else void probeChannels(entry?.deviceId ?? "").then(apply);
  }

  // The first lists that hold a device replace a configured device that is not there, once per opening. This can
  // run after the user chose from those lists (its `work` is then older than the choice): a choice stays.
  useEffect(() => {
    if (!lists || picked.current || (!lists.inputs.length && !lists.outputs.length)) return;
    picked.current = true;
    const out = defaultChoice(lists.outputs, work.audioOutput, chosen.current.output);
    const inp = defaultChoice(lists.inputs, work.audioInput, chosen.current.input);
    if (out) patch({ audioOutput: out.label, outputDeviceId: out.deviceId });
    if (inp) patch({ audioInput: inp.label, inputDeviceId: inp.deviceId });
    if (!chosen.current.input) detect(inp ?? shownDevices(lists.inputs, work.audioInput).find((d) => d.label === work.audioInput));
  }, [lists]);

  useEffect(() => {
    let alive = true;
    void bridge
      .webLocalIp()
      .then((a) => alive && setIp(typeof a === "string" && a ? a : "127.0.0.1"))
      .catch(() => alive && setIp("127.0.0.1"));
    return () => {
      alive = false;
    };
  }, []);

  function chooseInput(label: string) {
    chosen.current.input = true;
    const entry = inputs.find((d) => d.label === label);
    patch({ audioInput: label, inputDeviceId: entry?.deviceId ?? "" });
    detect(entry);
  }

  function chooseOutput(label: string) {
    chosen.current.output = true;
    patch({ audioOutput: label, outputDeviceId: outputs.find((d) => d.label === label)?.deviceId ?? "" });
  }

  async function save() {
    const next = savedSettings(work);
    const s = useStore.getState();
    const restart = needsRestart(next, s.ltc);
    s.updateLtc(next);
    const held = await convertProjectFps(Number(next.frames));
    onClose();
    if (useStore.getState().ltc.reading && (restart || held))
      await ltcDrive.setLtcActive(true).catch((e) => pushLog(api, "!", tNow("ltc.logError", { error: errorText(e) })));
  }

  async function multitrack(on: boolean) {
    if (on) {
      useStore.getState().updateLtc(savedSettings(work));
      if (Number(work.frames) !== useStore.getState().fps) await convertProjectFps(Number(work.frames));
    }
    await ltcDrive.setLtcActive(on).catch(() => undefined);
  }

  const channels = channelOptions(detected);
  const channelChoices = channels.includes(work.channel) ? channels : [work.channel, ...channels];

  return (
    <Modal
      title={t("ltc.title")}
      className="ltc-settings"
      onClose={onClose}
      onEnter={() => void save()}
      footer={
        <>
          <button className="btn" data-testid="ltc-cancel" onClick={onClose}>
            {t("ltc.cancel")}
          </button>
          <button className="btn primary" data-testid="ltc-save" onClick={() => void save()}>
            {t("ltc.save")}
          </button>
        </>
      }
    >
      <div className="ltc-body" data-testid="ltc-settings">
        <div className="ltc-field">
          <span className="ltc-label">
            {t("ltc.audioOutput")}
            <HelpTip text={`${t("ltc.intro")}\n\n${t("ltc.audioOutputHint")}`}>
              <Markup text={`${t("ltc.intro")}\n\n${t("ltc.audioOutputHint")}`} />
            </HelpTip>
          </span>
          <DevicePick testid="ltc-output" value={work.audioOutput} devices={outputs} onChoose={chooseOutput} onRefresh={refresh} />
        </div>
        <div className="ltc-field">
          <span className="ltc-label">{t("ltc.audioInput")}</span>
          <DevicePick testid="ltc-input" value={work.audioInput} devices={inputs} onChoose={chooseInput} onRefresh={refresh} />
          <ReceivingLine detected={detected} />
        </div>
        <div className="ltc-pair">
          <label className="ltc-field">
            <span className="ltc-label">{t("ltc.channel")}</span>
            <select value={work.channel} data-testid="ltc-channel" onChange={(e) => patch({ channel: e.target.value })}>
              {channelChoices.map((c) => (
                <option key={c} value={c}>
                  {channelOptionLabel(c, t)}
                </option>
              ))}
            </select>
          </label>
          <label className="ltc-field">
            <span className="ltc-label">{t("ltc.frames")}</span>
            <select value={String(work.frames)} data-testid="ltc-frames" onChange={(e) => patch({ frames: Number(e.target.value) })}>
              {FRAME_RATES.map((f) => (
                <option key={f} value={String(f)}>
                  {f}
                </option>
              ))}
            </select>
          </label>
        </div>
        <DelaySection work={work} patch={patch} inputs={inputs} />
        <label className="ltc-check">
          <input type="checkbox" checked={reading} data-testid="ltc-multitrack" onChange={(e) => void multitrack(e.target.checked)} />
          <span>{t("ltc.multitrack")}</span>
        </label>
        <LtcOscSection ip={ip} />
      </div>
    </Modal>
  );
}
