// Audio devices for the LTC settings: the back end's list joined with the web view's enumeration, and the
// channel count of an input learnt from a short capture.
import type { Bridge } from "../bridge/bridge";
import { channelCount, mergeDeviceLists, webDeviceLists, type DeviceLists } from "./settingsRules";

type Media = Pick<MediaDevices, "getUserMedia" | "enumerateDevices">;
const media = (): Media | undefined => globalThis.navigator?.mediaDevices;

const stopAll = (s: MediaStream) => s.getTracks().forEach((tr) => tr.stop());

// How long the list waits for the capture that unlocks the labels: a permission prompt nobody answers must not
// leave the panel without devices.
const LABEL_CAPTURE_MS = 1500;

// Labels of the web view's devices are blank until the page has opened a capture once.
async function webLists(md: Media | undefined): Promise<DeviceLists> {
  if (!md || typeof md.enumerateDevices !== "function") return { outputs: [], inputs: [] };
  const capture = Promise.resolve().then(() => md.getUserMedia({ audio: true, video: false })).then(stopAll);
  // A capture that opens after the wait is closed at once all the same.
  await Promise.race([capture, new Promise((r) => setTimeout(r, LABEL_CAPTURE_MS))]).catch(() => undefined);
  capture.catch(() => undefined);
  try {
    return webDeviceLists(await md.enumerateDevices());
  } catch {
    return { outputs: [], inputs: [] };
  }
}

export async function listAudioDevices(bridge: Pick<Bridge, "audioListDevices">, md: Media | undefined = media()): Promise<DeviceLists> {
  const [native, web] = await Promise.all([bridge.audioListDevices().catch(() => null), webLists(md)]);
  return mergeDeviceLists(native as never, web);
}

// The channels an input offers: the most its track can carry, else what it carries now; 2 when the capture
// fails or says nothing.
export async function probeChannels(deviceId: string, md: Media | undefined = media()): Promise<number> {
  if (!md || typeof md.getUserMedia !== "function") return 2;
  try {
    const stream = await md.getUserMedia({ audio: { channelCount: { ideal: 64 }, ...(deviceId ? { deviceId: { exact: deviceId } } : {}) }, video: false });
    const track = stream.getAudioTracks()[0];
    const caps = track?.getCapabilities?.() as { channelCount?: { max?: number } } | undefined;
    const n = caps?.channelCount?.max ?? track?.getSettings().channelCount;
    stopAll(stream);
    return channelCount(n);
  } catch {
    return 2;
  }
}

// Calls `fn` on every device change of the web view until the answer is called.
export function onDeviceChange(fn: () => void, md: Media | undefined = media()): () => void {
  const target = md as unknown as EventTarget | undefined;
  if (!target || typeof target.addEventListener !== "function") return () => undefined;
  target.addEventListener("devicechange", fn);
  return () => target.removeEventListener("devicechange", fn);
}
