import { describe, expect, it } from "vitest";
import type { TargetStats } from "./host";
import type { FindResult, LinkTest } from "./oscNet";
import { statsText, statusLines, type StatusInput } from "./statusBlock";

const NOW = 1_000_000;
const base = (p: Partial<StatusInput> = {}): StatusInput => ({
  out: { host: "127.0.0.1", port: 7100 },
  test: undefined,
  find: undefined,
  stats: {},
  route: null,
  localIps: ["192.168.1.10"],
  inPort: 7000,
  webRunning: false,
  webPort: 4040,
  isMac: false,
  now: NOW,
  ...p,
});
const test = (state: string, p: Partial<LinkTest> = {}, target = "127.0.0.1:7100"): LinkTest => ({ state, target, ...p });
const stats = (p: Partial<TargetStats>, target = "127.0.0.1:7100"): Record<string, TargetStats> => ({ [target]: { target, sent: 3, errors: 1, ...p } });
const remote = { out: { host: "192.168.1.20", port: 7000 }, route: { sameSubnet: true, via: "eth0", local: [{ name: "eth0", ip: "192.168.1.10" }] } };
const show = (c: StatusInput) => statusLines(c).map((l) => [l.level, l.text, ...(l.hint ? [`hint: ${l.hint}`] : []), ...(l.list ?? []).map((x) => `- ${x}`)].join(" | "));

describe("the status block of an output", () => {
  const cases: [string, Partial<StatusInput>, string[]][] = [
    ["nothing known yet", {}, []],
    ["empty host", { out: { host: "", port: 7000 } }, ["warn | Enter the IP address of the computer running Resolume"]],
    ["invalid host", { out: { host: "300.1.1.1", port: 7000 } }, ["err | This is not a valid IP address or host name"]],
    ["another subnet", { out: { host: "10.0.0.9", port: 7000 }, route: { sameSubnet: false, local: [] } }, ["warn | 10.0.0.9 is not on the same network as this computer (192.168.1.10)"]],
    ["found", { find: { state: "found", host: "127.0.0.1", port: 7003, at: NOW - 1000 } as FindResult }, ["ok | ✓ Resolume found at 127.0.0.1:7003"]],
    ["not found names our address on the route", { ...remote, find: { state: "none", hosts: [], at: NOW - 1000 } as FindResult }, ["warn | Resolume not found — in Resolume set OSC Output to 192.168.1.10, port 7000"]],
    ["a search older than a minute is gone", { find: { state: "found", host: "127.0.0.1", port: 7003, at: NOW - 60_001 } as FindResult }, []],
    ["testing", { test: test("testing") }, ["info | Testing…"]],
    ["self", { test: test("self") }, ["err | This is Kestrune's own input port (7100) — enter Resolume's port"]],
    ["echo", { test: test("echo") }, ["ok | ✓ Resolume answered — connection OK"]],
    ["a result for another target is hidden", { test: test("echo", {}, "127.0.0.1:7001") }, []],
    ["failing statistics win over an echo, with the hint of their kind", { test: test("echo"), stats: stats({ lastError: "EHOSTUNREACH", kind: "host_unreachable", lastErrAgoMs: 10, lastOkAgoMs: 500 }) },
      ["err | Cannot send: EHOSTUNREACH | hint: The host cannot be reached. Check the cable or Wi-Fi and the IP address."]],
    ["statistics that recovered are not failing", { test: test("echo"), stats: stats({ lastError: "x", kind: "other", lastErrAgoMs: 500, lastOkAgoMs: 10 }) }, ["ok | ✓ Resolume answered — connection OK"]],
    ["an app error has no hint", { test: test("error", { kind: "app", error: "bridge gone" }) }, ["err | Cannot send: bridge gone"]],
    ["an unknown kind gets the general hint", { test: test("error", { kind: "addr_not_available" }) }, ["err | Cannot send: ? | hint: Check the IP address and the port."]],
    ["a Mac gets the local network permission hint", { isMac: true, test: test("error", { kind: "host_unreachable", error: "e" }) }, ["err | Cannot send: e | hint: The host cannot be reached. Check the cable or Wi-Fi, and allow Kestrune in System Settings ▸ Privacy & Security ▸ Local Network."]],
    ["no echo on this computer", { test: test("no_echo") }, [
      "warn | No answer from 127.0.0.1:7100 on this computer | - Resolume ▸ Preferences ▸ OSC: OSC Input ON, Incoming Port = 7100 | - Resolume ▸ Preferences ▸ OSC ▸ Monitor shows what arrives | - Resolume ▸ Preferences ▸ OSC: OSC Output ON, Outgoing Address = 127.0.0.1, Outgoing Port = 7000",
    ]],
    ["no echo from a present neighbour, web remote running", { ...remote, webRunning: true, test: test("no_echo", { neighbor: { present: true } }, "192.168.1.20:7000") }, [
      "warn | 192.168.1.20 is on the network, but 192.168.1.20:7000 did not answer | - Resolume ▸ Preferences ▸ OSC: OSC Input ON, Incoming Port = 7000 | - Windows PC: open http://192.168.1.10:4040/win on that PC and follow the steps | - Resolume ▸ Preferences ▸ OSC ▸ Monitor shows what arrives | - Resolume ▸ Preferences ▸ OSC: OSC Output ON, Outgoing Address = 192.168.1.10, Outgoing Port = 7000",
    ]],
    ["no echo, our address unknown and the web remote off", { out: { host: "192.168.1.20", port: 7000 }, localIps: [], route: { sameSubnet: true, local: [] }, test: test("no_echo", {}, "192.168.1.20:7000") }, [
      "warn | No answer from 192.168.1.20:7000 | - Resolume ▸ Preferences ▸ OSC: OSC Input ON, Incoming Port = 7000 | - Windows PC: start the Web Remote, then open http://<IP>:4040/win on that PC | - Resolume ▸ Preferences ▸ OSC ▸ Monitor shows what arrives | - Resolume ▸ Preferences ▸ OSC: OSC Output ON, Outgoing Address = ?, Outgoing Port = 7000",
    ]],
    ["no host at that address", { ...remote, test: test("no_echo", { neighbor: { present: false } }, "192.168.1.20:7000") }, ["err | 192.168.1.20 is not on the network (192.168.1.10)"]],
  ];
  it.each(cases)("%s", (_, p, expected) => {
    expect(show(base(p))).toEqual(expected);
  });

  it("counts sent messages and errors", () => {
    expect(statsText(undefined)).toEqual({ text: "nothing sent yet", failing: false });
    expect(statsText({ target: "a:1", sent: 12, errors: 0 })).toEqual({ text: "12 sent", failing: false });
    expect(statsText({ target: "a:1", sent: 12, errors: 2, lastErrAgoMs: 5 })).toEqual({ text: "12 sent · 2 error(s)", failing: true });
  });
});
