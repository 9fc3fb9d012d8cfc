// Wires firing, the native schedule and the transport to the store and the bridge, once per window.
import { bridge } from "./bridge";
import { resetFired } from "./cues/fired";
import { createFiring } from "./cues/firing";
import { createNativePush } from "./cues/nativePush";
import { createWindowLtcDrive, scopePoller } from "./ltc";
import { roundedFps } from "./ltc/rules";
import { keepScopeForMini } from "./ltc/scopePoller";
import { createMiniLink } from "./mini/miniLink";
import { senderGate, startOscNet } from "./osc";
import { startOscInput } from "./osc/oscInput";
import { showChosen } from "./frame/showChosen";
import { createRemoteCommandSource } from "./remote/commands";
import { pageWebStateEnv } from "./remote/webStateEnv";
import { createWebStatePush } from "./remote/webStatePush";
import { sessionHooks } from "./session";
import { stopHooks } from "./store/document";
import { folderHooks } from "./store/editing";
import { useStore } from "./store/store";
import type { CoreApi } from "./store/types";
import { createTransport } from "./transport/transport";
import { oscWait } from "./cues/resolume";
import { startSongs } from "./music";

const api = useStore as unknown as CoreApi;
const S = () => useStore.getState();

export const native = createNativePush(api, bridge);
export const fire = createFiring(api, (h, p, a, args) => bridge.oscSend(h, p, a, args), native);
export const transportModule = createTransport(
  api,
  bridge,
  fire,
  native,
  { pushHistory: () => S().pushHistory(), _beginEdit: () => S()._beginEdit() },
  (id) => S().setActiveFolder(id),
);

export const ltcDrive = createWindowLtcDrive(api, fire, native, () => {
  transportModule.state.lastPassFrame = transportModule.state.lastTickFrame = null;
});

// The show's frame rate. While LTC is read, a change of the whole rate stops the reader first and tells the
// caller to start it again at the new rate: a reader left at the old rate counts frames that the converted show
// would read at the new one.
export async function convertProjectFps(rate: number): Promise<boolean> {
  const hold = S().ltc.reading && Number.isFinite(rate) && rate > 0 && roundedFps(rate) !== roundedFps(S().fps);
  if (hold) await ltcDrive.holdForRateChange();
  await transportModule.setFps(rate);
  return hold;
}

// The toolbar's rate: the reader, stopped for the change, starts again at it, as a rate saved in the LTC
// settings does.
export async function setProjectFps(rate: number): Promise<void> {
  if ((await convertProjectFps(rate)) && S().ltc.reading) await ltcDrive.setLtcActive(true);
}

sessionHooks.seekTo = (f) => transportModule.seekTo(f);
sessionHooks.setLtcActive = (on) => ltcDrive.setLtcActive(on);
folderHooks.stopLtc = () => void ltcDrive.setLtcActive(false);

// What Open and New stop before the new project arrives, in this order: the LTC drive and its reader, the
// holds (their releases sent) and fired marks, the transport's last frames, an OSC learn session.
stopHooks.push(
  () => ltcDrive.stopForNewProject(),
  resetFired,
  () => transportModule.forgetRunning(),
  () => S().disarmOscLearn(),
);

export function startEngine(): () => void {
  const offs: Promise<() => void>[] = [];
  S().registerTransport(transportModule.transport);
  const unwatch = native.watch();
  const uncomp = ltcDrive.watchCompensation();
  const unmodes = oscWait.watchFollowModes();
  const unsongs = startSongs(() => transportModule.runningFrame());
  void bridge.whenReady().then((ready) => {
    if (ready) void native.push();
  });
  offs.push(
    bridge.onTick((p) => {
      if (!S().ltc.reading && S().running) transportModule.setCurrentFrame(p.total_frames);
    }),
  );
  offs.push(bridge.onClockCues((r) => fire.mirrorNative(r as never)));
  const unremote = createRemoteCommandSource(
    {
      getState: S,
      setState: (p) => useStore.setState(p),
      subscribe: (l) => useStore.subscribe(l),
      setActiveFolder: (id) => S().setActiveFolder(id),
      setFolderPlayhead: (id, f) => transportModule.setFolderPlayhead(id, f),
      setLtcActive: (on) => sessionHooks.setLtcActive(on),
    },
    bridge,
  );
  const unoscIn = startOscInput(api, S, bridge, { showChosen, senders: senderGate });
  const unoscNet = startOscNet();
  const miniLink = createMiniLink(api, bridge);
  const unscope = keepScopeForMini(useStore, scopePoller);
  const unpush = createWebStatePush(api, {
    webSetState: (body, head) => bridge.webSetState(body, head),
    env: pageWebStateEnv,
    miniSetState: (json, stamp) => bridge.miniSetState(json, stamp),
    miniEnv: miniLink.env,
  });
  return () => {
    unwatch();
    uncomp();
    unmodes();
    unsongs();
    unremote();
    unpush();
    miniLink.stop();
    unscope();
    unoscIn();
    unoscNet();
    offs.forEach((p) => void p.then((off) => off()));
    S().registerTransport(null);
  };
}
