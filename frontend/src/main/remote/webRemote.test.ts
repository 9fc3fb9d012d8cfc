import { describe, expect, it } from "vitest";
import { refreshInterfaces, toDiag } from "./webRemoteData";
import { ageText, deviceLabelKey, firewallLine, kindLabelKey, otherClients, pageAddress, readWebPort, refreshEveryMs, reviewAddress, subnetText, typedPort, windowsAddress, type WebClient } from "./webRemoteRules";

describe("web remote panel rules", () => {
  it.each([
    [null, 4040],
    ["", 4040],
    ["abc", 4040],
    ["70000", 4040],
    ["0", 4040],
    ["-1", 4040],
    ["12.5", 4040],
    ["8080", 8080],
    [" 65535 ", 65535],
  ])("stored port %j reads %i", (raw, port) => expect(readWebPort(raw)).toBe(port));

  it.each([
    ["stopped", false, false, null],
    ["stopped with a key from before", false, true, null],
    ["running without a key: asked again soon", true, false, 500],
    ["running with its key", true, true, 2000],
  ])("refresh while %s", (_n, running, keyKnown, every) => expect(refreshEveryMs(running, keyKnown)).toBe(every));

  it.each([
    ["8080", 8080],
    ["70000", 70000],
    ["0", 0],
    ["", null],
    ["1.5", null],
    ["x", null],
  ])("typed port %j is taken as %j", (typed, port) => expect(typedPort(typed)).toBe(port));

  it.each([
    ["192.168.1.20", "255.255.255.0", "192.168.1.x"],
    ["192.168.1.20", "255.255.0.0", "192.168.x.x"],
    ["192.168.1.200", "255.255.255.128", "192.168.1.128/25"],
    ["192.168.1.20", "255.255.255.128", "192.168.1.0/25"],
    ["10.1.2.3", "255.0.0.0", "10.0.0.0/8"],
    ["10.1.2.3", "", "10.1.2.3"],
    ["10.1.2.3", "255.255.256.0", "10.1.2.3"],
    ["fe80::1", "255.255.255.0", "fe80::1"],
    [undefined, undefined, ""],
  ])("subnet of %s with mask %s is %s", (ip, mask, text) => expect(subnetText(ip, mask)).toBe(text));

  it.each([
    [0, { key: "remote.agoNow" }],
    [2400, { key: "remote.agoNow" }],
    [2500, { key: "remote.agoSec", params: { n: 3 } }],
    [45000, { key: "remote.agoSec", params: { n: 45 } }],
    [89400, { key: "remote.agoSec", params: { n: 89 } }],
    [90000, { key: "remote.agoMin", params: { n: 2 } }],
    [150000, { key: "remote.agoMin", params: { n: 3 } }],
  ])("an age of %i ms reads %j", (ms, line) => expect(ageText(ms)).toEqual(line));

  it("labels interface and device kinds, unknown ones as the general label", () => {
    expect(["wifi", "hotspot", "direct", "toString", "", null].map(kindLabelKey)).toEqual(["remote.kindWifi", "remote.kindHotspot", "remote.kindDirect", "remote.kindLan", "remote.kindLan", "remote.kindLan"]);
    expect(["ipad", "linux", "constructor", undefined].map(deviceLabelKey)).toEqual(["remote.devIpad", "remote.devLinux", "remote.devOther", "remote.devOther"]);
  });

  const fw = (o: object) => ({ supported: true, enabled: true, blockAll: false, app: "unknown", appPath: "", ...o });
  it.each([
    [null, null],
    [fw({ supported: false }), null],
    [fw({ enabled: false }), null],
    [fw({ enabled: null }), { key: "remote.fwUnknown", tone: "warn", fixable: true }],
    [fw({ blockAll: true, app: "allowed" }), { key: "remote.fwBlockAll", tone: "err", fixable: true }],
    [fw({ app: "blocked" }), { key: "remote.fwBlocked", tone: "err", fixable: true }],
    [fw({ app: "allowed" }), { key: "remote.fwAllowed", tone: "ok", fixable: false }],
    [fw({ app: "missing" }), { key: "remote.fwOn", tone: "warn", fixable: true }],
  ])("firewall %j shows %j", (state, line) => expect(firewallLine(state)).toEqual(line));

  it("puts the access key in the fragment of the page and review addresses, never in the Windows one", () => {
    expect([pageAddress("10.0.0.5", 4040, "abc"), reviewAddress("10.0.0.5", 4040, "abc"), windowsAddress("10.0.0.5", 4040)]).toEqual([
      "http://10.0.0.5:4040/#k=abc",
      "http://10.0.0.5:4040/review#k=abc",
      "http://10.0.0.5:4040/win",
    ]);
    expect(pageAddress("10.0.0.5", 4040, "a&b #c")).toBe("http://10.0.0.5:4040/#k=a%26b%20%23c");
  });

  it("lists at most eight devices that are not this computer", () => {
    const c = (i: number, local = false): WebClient => ({ ip: `10.0.0.${i}`, device: "iphone", agoMs: i, hits: 1, path: "/", local });
    const list = [c(1, true), ...Array.from({ length: 10 }, (_, i) => c(i + 2))];
    expect(otherClients(list).map((x) => x.ip)).toEqual(["10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8", "10.0.0.9"]);
  });
});

describe("interface list", () => {
  const wifi = { name: "en0", ip: "192.168.1.20", kind: "wifi", port: "Wi-Fi", netmask: "255.255.255.0" };
  const src = (diag: unknown, list: unknown, local: unknown) => ({
    webDiag: async () => diag,
    webListIps: async () => (list instanceof Error ? Promise.reject(list) : list),
    webLocalIp: async () => (local instanceof Error ? Promise.reject(local) : (local as string)),
  });
  it.each([
    ["the diagnosis", { running: true, port: 4040, ifaces: [wifi], clients: [], firewall: null }, [], "", [wifi]],
    ["the plain list when the diagnosis has none", { running: false, ifaces: [] }, [wifi, { ip: 7 }], "", [{ ...wifi }]],
    ["the plain list without a diagnosis", null, [wifi], "", [wifi]],
    ["the local address", null, new Error("x"), "10.0.0.5", [{ name: "local", ip: "10.0.0.5", kind: "lan" }]],
    ["the loopback address", "bad", [], new Error("x"), [{ name: "local", ip: "127.0.0.1", kind: "lan" }]],
  ])("takes %s", async (_what, diag, list, local, ifaces) => {
    const got = await refreshInterfaces(src(diag, list, local));
    expect(got.ifaces.map((i) => JSON.parse(JSON.stringify(i)))).toEqual(ifaces);
  });
  it("keeps the diagnosis with its clients and firewall, read defensively", () => {
    const d = toDiag({ running: true, port: "4040", ifaces: "no", clients: [{ ip: "10.0.0.9", device: "android", agoMs: "x", local: 1 }, 3], firewall: { supported: true, enabled: 1, app: "allowed" } });
    expect(d).toEqual({
      running: true,
      port: 4040,
      ifaces: [],
      clients: [{ ip: "10.0.0.9", device: "android", agoMs: 0, hits: 0, path: "", local: false }],
      firewall: { supported: true, enabled: null, blockAll: false, app: "allowed", appPath: "" },
      key: null,
    });
  });
  it.each([
    ["a text key", "k3y", "k3y"],
    ["an empty key", "", null],
    ["a number", 42, null],
    ["no key", undefined, null],
  ])("reads %s of the diagnosis as %j", (_what, key, read) => expect(toDiag({ running: true, key })?.key).toBe(read));
});
