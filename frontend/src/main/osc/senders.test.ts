import { describe, expect, it, vi } from "vitest";
import { createSenderGate } from "./senderGate";
import { senderAccepted, senderAddress, senderRules, type SenderOutput } from "./senders";

const on = (host: string): SenderOutput => ({ host, connected: true });
const off = (host: string): SenderOutput => ({ host, connected: false });
const LAN = ["192.168.1.10"];

describe("who may change the show over OSC", () => {
  it.each([
    ["192.168.1.20:7000", "192.168.1.20"],
    ["127.0.0.1:1", "127.0.0.1"],
    ["192.168.1.20", null],
    ["192.168.001.20:7000", null],
    ["256.1.1.1:7000", null],
    ["192.168.1.20:70000", null],
    ["resolume-pc:7000", null],
    ["", null],
    [undefined, null],
    [42, null],
    [`${"1".repeat(10_000)}:7000`, null],
  ])("the sender text %j is the address %j", (from, ip) => {
    expect(senderAddress(from)).toBe(ip);
  });

  it.each<[string, SenderOutput[], Record<string, string[]>, string, boolean]>([
    ["the host of an ON output", [on("192.168.1.20")], {}, "192.168.1.20:7000", true],
    ["the same host in the typed form with a port", [on(" osc://192.168.1.20:7000/ ")], {}, "192.168.1.20:9000", true],
    ["another machine", [on("192.168.1.20")], {}, "192.168.1.21:7000", false],
    ["the host of an output that is OFF", [off("192.168.1.20"), on("192.168.1.30")], {}, "192.168.1.20:7000", false],
    ["no output ON", [off("127.0.0.1")], {}, "127.0.0.1:7000", false],
    ["loopback with an ON output on 127.0.0.1", [on("127.0.0.1")], {}, "127.0.0.1:7000", true],
    ["loopback with an ON output on this computer's own address", [on("192.168.1.10")], {}, "127.0.0.1:7000", true],
    ["loopback with an ON output on localhost before its look-up", [on("localhost")], {}, "127.0.0.1:7000", true],
    ["another loopback address with the ON output on 127.0.0.1", [on("127.0.0.1")], {}, "127.0.0.2:7000", false],
    ["loopback when the only ON output is another machine", [on("192.168.1.20")], {}, "127.0.0.1:7000", false],
    ["the address a host name stood for", [on("Resolume-PC")], { "resolume-pc": ["192.168.1.20"] }, "192.168.1.20:7000", true],
    ["a host name not looked up yet", [on("resolume-pc")], {}, "192.168.1.20:7000", false],
    ["a host name standing for this computer admits loopback", [on("stage-mac")], { "stage-mac": ["192.168.1.10"] }, "127.0.0.1:7000", true],
    ["no sender", [on("127.0.0.1")], {}, "", false],
  ])("%s", (_what, outputs, resolved, from, accepted) => {
    expect(senderAccepted(from, senderRules(outputs, resolved, LAN))).toBe(accepted);
  });

  it("the gate looks a host name up once per appearance, forgets it with its output, and lists an ignored sender once per 2 s", async () => {
    let outputs = [on("resolume-pc"), on("192.168.1.30")];
    let now = 0;
    const routeCheck = vi.fn(async (host: string) => ({ sameSubnet: null, addresses: host === "resolume-pc" ? ["192.168.1.20"] : [] }));
    const log = vi.fn();
    const gate = createSenderGate({ outputs: () => outputs, localIps: () => LAN, routeCheck, log, now: () => now });
    gate.resolveNames();
    gate.resolveNames();
    expect(gate.accepts("192.168.1.20:7000")).toBe(false);
    await Promise.resolve();
    expect(gate.accepts("192.168.1.20:7000")).toBe(true);
    expect(routeCheck.mock.calls).toEqual([["resolume-pc"]]);
    outputs = [on("192.168.1.30")];
    gate.resolveNames();
    outputs = [on("resolume-pc")];
    expect(gate.accepts("192.168.1.20:7000")).toBe(false);
    gate.resolveNames();
    await Promise.resolve();
    expect(routeCheck.mock.calls).toEqual([["resolume-pc"], ["resolume-pc"]]);

    gate.refuse("10.0.0.9:7000", "/composition/layers/1/clips/1/connect");
    now = 1999;
    gate.refuse("10.0.0.9:7000", "/composition/layers/1/clips/2/connect");
    gate.refuse("x".repeat(10_000), "/" + "a".repeat(10_000));
    now = 2000;
    gate.refuse("10.0.0.9:7000", "/composition/layers/1/clips/3/connect");
    expect(log.mock.calls.map((c) => c[0])).toEqual(["!", "!", "!"]);
    const lines = log.mock.calls.map((c) => String(c[1]));
    expect(lines[0]).toBe("Ignored 10.0.0.9:7000 /composition/layers/1/clips/1/connect: only the host of an OSC output that is ON may assign or record cues");
    expect(lines[1]!.length).toBeLessThan(250);
    expect(lines[2]).toContain("/clips/3/connect");
  });
});
