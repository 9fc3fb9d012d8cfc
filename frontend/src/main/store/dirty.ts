// Dirty tracking: after every store change the tracked parts of the document are compared with the last ones.
// Collections compare by identity (records are replaced on change); the LTC settings, the outputs and the folders
// compare through text fingerprints, so switching an output on, folding a folder or the LTC reading flags never
// make the project unsaved. Each fingerprint is rebuilt only when its source was replaced.
import { edits } from "./editSeq";
import type { CoreApi, CoreState } from "./types";
import type { Folder, LtcSettings, OscOutput } from "./records";

const LTC_FIELDS = ["audioOutput", "outputDeviceId", "audioInput", "inputDeviceId", "channel", "frames", "oscInputPort", "oscInputIp", "oscOutputPort", "oscOutputIp", "delayMs", "videoMs"] as const;

export const ltcText = (l: LtcSettings) => LTC_FIELDS.map((k) => String(l[k] ?? "")).join("|");
export const outputsText = (list: OscOutput[]) => list.map((o) => [o.id, o.name, o.host, o.port].join("|")).join(";");
export const foldersText = (list: Folder[]) =>
  list
    .map((f) =>
      [f.id, f.name, f.color, f.offsetFrames ?? "", f.children.join(","), f.tracks.map((t) => `${t.id}:${t.name}:${t.kind}:${t.locked ? 1 : 0}`).join(",")].join("|"),
    )
    .join(";");

function memo<A extends object>(fn: (a: A) => string) {
  let src: A | null = null;
  let out = "";
  return (a: A) => {
    if (a !== src) {
      src = a;
      out = fn(a);
    }
    return out;
  };
}

export function installDirtyTracking(api: CoreApi): void {
  const ltc = memo(ltcText);
  const outs = memo(outputsText);
  const folders = memo(foldersText);
  const key = (s: CoreState): unknown[] => [
    s.projectName, s.fps, s.tracks, s.cues, s.clips, s.musicLibrary, s.oscInputs, s.oscOutputs, s.oscAddresses,
    ltc(s.ltc), outs(s.resolumeInstances), folders(s.folders),
  ];
  let last = key(api.getState());
  api.subscribe((s) => {
    const next = key(s);
    if (next.every((v, i) => v === last[i])) return;
    last = next;
    if (edits.suppress) return;
    edits.seq += 1;
    if (!s.dirty) api.setState({ dirty: true });
  });
}
