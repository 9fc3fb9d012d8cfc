import { beforeEach, describe, expect, it, vi } from "vitest";
import { dialogs } from "../dialogs/dialogQueue";
import { setDeps } from "../store/deps";
import { defaultInputs, defaultOscOutputs, defaultOutputs, newCue } from "../store/records";
import { useStore } from "../store/store";

setDeps({ now: () => 1000 });
const S = () => useStore.getState();
const pairs = () => S().resolumeInstances.map((o, i) => `${o.name} ${o.host}:${o.port}${o.connected ? " ON" : ""} | ${S().oscOutputs[i] ? `${S().oscOutputs[i]!.host}:${S().oscOutputs[i]!.port}` : "-"}`);

describe("OSC outputs and inputs", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    S().newProject();
    useStore.setState({ resolumeInstances: defaultOutputs(), oscOutputs: defaultOscOutputs(), oscInputs: defaultInputs(), showOscMonitor: true, oscLog: [], _history: [] } as never);
  });

  it("keeps both output lists in step by index", () => {
    S().addResolume();
    const second = S().resolumeInstances[1]!.id;
    S().updateResolume(second, { host: "10.0.0.5", port: 7003, name: "Wall" });
    S().addOscOutput();
    S().updateOscOutput(S().oscOutputs[0]!.id, { port: 7010 });
    expect(pairs()).toEqual(["OSC Out 1 127.0.0.1:7010 | 127.0.0.1:7010", "Wall 10.0.0.5:7003 | 10.0.0.5:7003", "OSC Out 3 127.0.0.1:7002 | 127.0.0.1:7002"]);
  });

  it("removing an output reroutes the cues that named it, once undoable; the last one stays", () => {
    S().addResolume();
    const [first, second] = S().resolumeInstances.map((o) => o.id);
    const cues = Object.fromEntries([1, 2, 3].map(() => newCue({ presetId: "clips" })).map((c) => [c.id, { ...c, oscOutId: second }]));
    useStore.setState({ cues });
    S().removeResolume(second!);
    expect(Object.values(S().cues).map((c) => c.oscOutId)).toEqual(["all", "all", "all"]);
    expect(S().oscOutputs).toHaveLength(1);
    expect((S() as unknown as { _history: unknown[] })._history).toHaveLength(1);
    vi.advanceTimersByTime(400);
    expect(S().oscLog[0]).toMatchObject({ dir: "!", msg: "3 cue(s) sent to a removed output now go to all outputs" });
    S().removeResolume(first!);
    expect(S().resolumeInstances).toHaveLength(1);
  });

  it("connect validates host and port only", () => {
    const alert = vi.spyOn(dialogs, "alert").mockResolvedValue("ok");
    const id = S().resolumeInstances[0]!.id;
    S().updateResolume(id, { host: "  " });
    S().connectResolume(id);
    expect(S().resolumeInstances[0]!.connected).toBe(false);
    expect(alert).toHaveBeenCalledWith("Cannot connect", "\"OSC Out 1\" needs a host and a port from 1 to 65535.", "error");
    S().updateResolume(id, { host: " 127.0.0.1 ", port: 7100 });
    S().connectResolume(id);
    expect(S().resolumeInstances[0]!.connected).toBe(true);
    S().connectResolume(id);
    expect(S().resolumeInstances[0]!.connected).toBe(false);
    vi.advanceTimersByTime(400);
    expect(S().oscLog.map((l) => `${l.dir} ${l.msg}`)).toEqual(["· Disconnected 127.0.0.1:7100", "✓ Connected 127.0.0.1:7100", "! OSC Out 1: invalid host or port (  :7001)"]);
  });

  it("inputs: numbered from 7001 and never emptied", () => {
    S().addOscInput();
    expect(S().oscInputs.map((i) => `${i.name} ${i.host}:${i.port}`)).toEqual(["OSC In 1 0.0.0.0:7000", "OSC In 2 0.0.0.0:7002"]);
    for (const i of S().oscInputs) S().removeOscInput(i.id);
    expect(S().oscInputs).toHaveLength(1);
  });

  it.each([
    ["add: a clips preset in neon cyan at the end", () => S().addOscAddress(), 5, { preset: "clips", template: "/composition/layers/*/clips/*/connect", ignoreZero: true, color: "var(--neon-cyan)" }],
    ["update: the patch merged, the id kept", () => S().updateOscAddress(S().oscAddresses[1]!.id, { template: "/composition/layers/2/clips/*/connect", ignoreZero: false, id: "x" } as never), 4, { preset: "clips", template: "/composition/layers/2/clips/*/connect", ignoreZero: false, color: "var(--neon-green)" }],
    ["remove: the entry dropped", () => S().removeOscAddress(S().oscAddresses[3]!.id), 3, { preset: "layer_opacity" }],
  ])("address presets, %s; the project is unsaved, no undo step", (_n, act, n, last) => {
    useStore.setState({ dirty: false });
    const ids = S().oscAddresses.map((a) => a.id);
    act();
    expect(S().oscAddresses).toHaveLength(n);
    const changed = n === 4 ? S().oscAddresses[1]! : S().oscAddresses[n - 1]!;
    expect(changed).toMatchObject(last);
    if (n === 4) expect(changed.id).toBe(ids[1]);
    expect(S().dirty).toBe(true);
    expect((S() as unknown as { _history: unknown[] })._history).toHaveLength(0);
  });

  it("address presets: an unknown id changes nothing and leaves the project saved", () => {
    useStore.setState({ dirty: false });
    const before = S().oscAddresses;
    S().updateOscAddress("nope", { color: "#ffffff" });
    S().removeOscAddress("nope");
    expect([S().oscAddresses === before, S().dirty]).toEqual([true, false]);
  });
});
