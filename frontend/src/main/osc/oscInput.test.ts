import { beforeEach, describe, expect, it, vi } from "vitest";
import { dialogs } from "../dialogs/dialogQueue";
import { defaultInputs, defaultOutputs } from "../store/records";
import { useStore } from "../store/store";
import type { CoreApi } from "../store/types";
import { FakeTimers } from "./fakeTimers";
import { oscForwarding, startOscInput } from "./oscInput";

const S = () => useStore.getState();
const api = useStore as unknown as CoreApi;

function rig(listen: (port: number) => Promise<unknown> = async () => undefined, showChosen?: Promise<unknown>, accepts: (from: unknown) => boolean = () => true) {
  const handlers: Record<string, (p: unknown) => void> = {};
  const bridge = {
    onOscIn: async (cb: (p: unknown) => void) => ((handlers.in = cb), () => {}),
    onOscError: async (cb: (p: unknown) => void) => ((handlers.err = cb), () => {}),
    oscSetForward: vi.fn(async (_on: boolean) => undefined),
    oscStartListener: vi.fn(listen),
  };
  const timers = new FakeTimers();
  const learner = { recordIncomingOsc: vi.fn() };
  const senders = { accepts: vi.fn(accepts), refuse: vi.fn() };
  const stop = startOscInput(api, () => learner, bridge, { timers, showChosen, senders });
  return { handlers, bridge, timers, learner, senders, stop };
}
const log = async () => {
  await Promise.resolve();
  vi.advanceTimersByTime(400);
  return S().oscLog.map((l) => `${l.dir} ${l.msg}`);
};

describe("OSC input of the page", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useStore.setState({ oscInputs: defaultInputs(), resolumeInstances: defaultOutputs(), autoTrigger: true, showOscMonitor: false, oscLog: [], selectedCueId: null, running: false, oscLearnArmed: false, oscPickerOpen: false });
  });

  it("forwarding follows the monitor and learning, called only on change", async () => {
    const r = rig();
    useStore.setState({ showOscMonitor: true });
    useStore.setState({ zoom: 5 });
    useStore.setState({ showOscMonitor: false, selectedCueId: "c1" });
    useStore.setState({ resolumeInstances: S().resolumeInstances.map((o) => ({ ...o, connected: true })) });
    useStore.setState({ running: true });
    for (let i = 0; i < 20; i++) await Promise.resolve();
    expect(r.bridge.oscSetForward.mock.calls.map((c) => c[0])).toEqual([false, true, false, true, false]);
    r.stop();
  });

  it("switch requests go one at a time, and forwarding counts as ready once the last switch on is answered", async () => {
    const r = rig();
    const answers: (() => void)[] = [];
    r.bridge.oscSetForward.mockImplementation(() => new Promise<undefined>((ok) => answers.push(() => ok(undefined))));
    const settle = async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    };
    await settle();
    answers.shift()!();  // the first request, made at the start
    useStore.setState({ showOscMonitor: true });
    useStore.setState({ showOscMonitor: false });
    useStore.setState({ showOscMonitor: true });
    let ready = false;
    void oscForwarding.ready().then(() => (ready = true));
    await settle();
    expect(r.bridge.oscSetForward.mock.calls.map((c) => c[0])).toEqual([false, true]);
    answers.shift()!();
    await settle();
    expect(r.bridge.oscSetForward.mock.calls.map((c) => c[0])).toEqual([false, true, false]);
    answers.shift()!();
    await settle();
    expect(r.bridge.oscSetForward.mock.calls.map((c) => c[0])).toEqual([false, true, false, true]);
    expect(ready).toBe(false);
    answers.shift()!();
    await settle();
    expect(ready).toBe(true);
    r.stop();
  });

  it("dispatch: monitor lines only while shown, errors always, learning only when it listens, a throwing learner does not stop the next event", async () => {
    const r = rig();
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    r.handlers.in!({ address: "/composition/layers/1/clips/2/connect", args: ["1"], from: "127.0.0.1:7002" });
    r.handlers.err!("send to 10.0.0.1:7000 failed");
    useStore.setState({ showOscMonitor: true, selectedCueId: "c1", resolumeInstances: S().resolumeInstances.map((o) => ({ ...o, connected: true })) });
    r.learner.recordIncomingOsc.mockImplementationOnce(() => {
      throw new Error("boom");
    });
    r.handlers.in!({ address: "/composition/layers/1/clips/3/connect", args: ["1"], from: "127.0.0.1:7002" });
    r.handlers.in!({ address: "/composition/layers/1/clips/4/connect", args: ["1"], from: "127.0.0.1:7002" });
    r.handlers.in!(null);
    expect(r.learner.recordIncomingOsc).toHaveBeenCalledTimes(2);
    expect(err).toHaveBeenCalledTimes(1);
    expect((await log()).filter((l) => !l.startsWith("·"))).toEqual([
      "← 127.0.0.1:7002 /composition/layers/1/clips/4/connect 1",
      "← 127.0.0.1:7002 /composition/layers/1/clips/3/connect 1",
      "! send to 10.0.0.1:7000 failed",
    ]);
    r.stop();
  });

  it("learning hears only accepted senders; the others and events without a usable sender are refused, and nothing throws", async () => {
    const r = rig(undefined, undefined, (from) => from === "127.0.0.1:7002");
    useStore.setState({ showOscMonitor: true, selectedCueId: "c1", resolumeInstances: S().resolumeInstances.map((o) => ({ ...o, connected: true })) });
    const press = "/composition/layers/1/clips/2/connect";
    const events = [
      { address: press, args: ["1"], from: "127.0.0.1:7002" },
      { address: press, args: ["1"], from: "127.0.0.2:7002" },
      { address: press, args: ["1"] },
      { address: press, args: ["1"], from: { ip: "127.0.0.1" } },
      { address: press, args: ["1"], from: "x".repeat(10_000) },
      { address: "/" + "a".repeat(10_000), args: ["1"], from: "127.0.0.2:7002" },
    ];
    for (const e of events) expect(() => r.handlers.in!(e)).not.toThrow();
    expect(r.learner.recordIncomingOsc.mock.calls).toEqual([[press, ["1"]]]);
    expect(r.senders.refuse.mock.calls.map((c) => c[0])).toEqual(["127.0.0.2:7002", undefined, { ip: "127.0.0.1" }, "x".repeat(10_000), "127.0.0.2:7002"]);
    r.stop();
  });

  it("the listener starts once the start has chosen its show, on that show's port, and 400 ms after the last port change; a failure is logged and shown", async () => {
    const alert = vi.spyOn(dialogs, "alert").mockResolvedValue("ok");
    let choose: () => void = () => {};
    const r = rig(
      async (port) => {
        if (port === 7005) throw new Error("address in use");
      },
      new Promise<void>((ok) => (choose = ok)),
    );
    const id = S().oscInputs[0]!.id;
    // The restored show replaces the store's default port before the choice is made.
    S().updateOscInput(id, { port: 9621 });
    r.timers.advance(1000);
    expect(r.bridge.oscStartListener.mock.calls).toEqual([]);
    choose();
    await Promise.resolve();
    expect(r.bridge.oscStartListener.mock.calls).toEqual([[9621]]);
    S().updateOscInput(id, { port: 7004 });
    r.timers.advance(300);
    S().updateOscInput(id, { port: 7005 });
    r.timers.advance(399);
    expect(r.bridge.oscStartListener.mock.calls).toEqual([[9621]]);
    r.timers.advance(1);
    expect(r.bridge.oscStartListener.mock.calls).toEqual([[9621], [7005]]);
    useStore.setState({ showOscMonitor: true });
    await Promise.resolve();
    expect(alert).toHaveBeenCalledWith("OSC input failed", "Could not listen for OSC on port 7005.\n\naddress in use", "error");
    expect(await log()).toContain("! OSC input: address in use");
    r.stop();
  });
});
