import { describe, expect, it, vi } from "vitest";
import { FakeTimers } from "./fakeTimers";
import { createOscNet, type OscNetBridge } from "./oscNet";

function rig(over: Partial<OscNetBridge> = {}) {
  const project = {
    resolumeInstances: [{ id: "o1", name: "OSC Out 1", host: "127.0.0.1", port: 7100, connected: true }],
    oscInputs: [{ id: "i1", name: "OSC In 1", host: "0.0.0.0", port: 7000 }],
    ltc: { oscInputPort: 7000 } as never,
  };
  const bridge: OscNetBridge = {
    resolumeOscPrefs: vi.fn(async () => ({ found: true, product: "Arena", inputOn: true, inputPort: 7000, outOn: true, outHost: "127.0.0.1", outPort: 7002 })),
    oscRouteCheck: vi.fn(async () => ({ local: [{ ip: "192.168.1.10" }] })),
    oscSources: vi.fn(async () => [{ ip: "127.0.0.1", port: 7002, agoMs: 20_000, count: 1, resolume: true }]),
    oscTargetsStatus: vi.fn(async () => [{ target: "127.0.0.1:7100", sent: 3, errors: 0 }]),
    oscResListen: vi.fn(async (port: number) => port),
    oscLinkTest: vi.fn(async () => ({ state: "echo" })),
    oscDiscover: vi.fn(async () => null),
    ...over,
  };
  const timers = new FakeTimers();
  const follow = { autoFollowMissing: vi.fn(), autoFollowModes: vi.fn() };
  const net = createOscNet({
    bridge,
    project: () => project,
    updateResolume: (id, patch) => Object.assign(project.resolumeInstances.find((o) => o.id === id)!, patch),
    followMissing: () => [],
    ...follow,
    timers,
  });
  return { net, bridge, timers, project, follow, S: () => net.store.getState() };
}
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

describe("OSC network checks", () => {
  it("polls prefs every 5 ticks, addresses every 30, senders every 2, statistics every tick, and asks for Resolume's answer port", async () => {
    const r = rig();
    const stop = r.net.startOscNetPolling();
    expect(r.net.startOscNetPolling()).toBeTypeOf("function");
    for (let k = 0; k < 10; k++) {
      await settle();
      r.timers.advance(1000);
    }
    await settle();
    stop();
    expect([r.bridge.resolumeOscPrefs, r.bridge.oscRouteCheck, r.bridge.oscSources, r.bridge.oscTargetsStatus].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([3, 1, 6, 11]);
    expect(r.S()).toMatchObject({ alsoIn: 7002, localIps: ["192.168.1.10"], sources: [], resolume: { outPort: 7002 } });
    expect(Object.keys(r.S().stats)).toEqual(["127.0.0.1:7100"]);
    expect((r.bridge.oscResListen as ReturnType<typeof vi.fn>).mock.calls).toEqual([[7002]]);
    r.timers.advance(400);
    expect(r.follow.autoFollowMissing).toHaveBeenCalledWith(true);
  });

  it("a later link test wins; an invalid host never reaches the back end", async () => {
    const answers: ((v: unknown) => void)[] = [];
    const r = rig({ oscLinkTest: vi.fn(() => new Promise((res) => answers.push(res))) });
    const first = r.net.testOscOut("o1");
    const second = r.net.testOscOut("o1");
    expect(r.S().testing).toBe(2);
    answers[1]!({ state: "no_echo", localTarget: true });
    await second;
    answers[0]!({ state: "echo" });
    await first;
    expect(r.S().tests.o1).toMatchObject({ state: "no_echo", target: "127.0.0.1:7100", seq: 2 });
    expect(r.S().testing).toBe(0);
    r.project.resolumeInstances[0]!.host = "300.1.1.1";
    expect(await r.net.testOscOut("o1")).toBe("invalid");
    expect(r.bridge.oscLinkTest).toHaveBeenCalledTimes(2);
  });

  it("a failing test is an app error; the search takes the found port and clears the test", async () => {
    const r = rig({ oscLinkTest: vi.fn(async () => Promise.reject(new Error("no app"))), oscDiscover: vi.fn(async () => ({ host: "127.0.0.1", port: 7003 })) });
    expect(await r.net.testOscOut("o1")).toBe("error");
    expect(r.S().tests.o1).toMatchObject({ state: "error", kind: "app", error: "no app" });
    expect(await r.net.findResolume("o1")).toEqual({ host: "127.0.0.1", port: 7003 });
    expect(r.project.resolumeInstances[0]!.port).toBe(7003);
    expect(r.S().tests.o1).toBeUndefined();
    expect(r.S().finds.o1).toMatchObject({ state: "found", port: 7003 });
    expect((r.bridge.oscDiscover as ReturnType<typeof vi.fn>).mock.calls[0]![0]).toEqual(["127.0.0.1"]);
  });
});
