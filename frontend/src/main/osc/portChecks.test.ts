import { describe, expect, it } from "vitest";
import { canHearResolume, findCandidates, resAnswersPort, unmatchedResolume, type OscSource, type ResolumePrefs } from "./netRules";
import { outputPortChecks, inputPortChecks, type PortFinding } from "./portChecks";

const prefs = (p: Partial<ResolumePrefs> = {}): ResolumePrefs => ({ found: true, product: "Arena", inputOn: true, inputPort: 7000, outOn: true, outHost: "127.0.0.1", outPort: 7002, ...p });
const src = (ip: string, resolume: boolean, agoMs = 100): OscSource => ({ ip, port: 7002, agoMs, count: 3, resolume });
const out = (host: string, port: number) => ({ id: "o1", name: "OSC Out 1", host, port });
const LOCAL = ["192.168.1.10"];

const show = (list: PortFinding[]) => list.map((f) => f.code + (f.fix ? ` ${f.fix.to}->${f.fix.port}` : ""));

describe("output port checks", () => {
  // output, our input port, Resolume's preferences, extra listener -> findings with their fixes
  const cases: [string, ReturnType<typeof out>, number, ResolumePrefs | null, number, string[]][] = [
    ["inIsRes: Resolume and we both listen on 7000", out("127.0.0.1", 7000), 7000, prefs(), 0, ["inIsRes in->7002"]],
    ["self without preferences", out("127.0.0.1", 7000), 7000, null, 0, ["self"]],
    ["self fixed towards Resolume's input", out("127.0.0.1", 7000), 7000, prefs({ inputPort: 7001, outPort: 7005 }), 0, ["self out->7001", "backWrong in->7005"]],
    ["resInOff and outNotRes", out("127.0.0.1", 7100), 7000, prefs({ inputOn: false, inputPort: 7001 }), 0, ["resInOff", "outNotRes out->7001", "backWrong in->7002"]],
    ["backAlso alone gives ok first", out("127.0.0.1", 7001), 7000, prefs({ inputPort: 7001 }), 7002, ["ok", "backAlso"]],
    ["backAway for a remote answer host", out("192.168.1.10", 7001), 7000, prefs({ inputPort: 7001, outHost: "192.168.1.99" }), 0, ["backAway"]],
    ["resOutOff", out("localhost", 7001), 7000, prefs({ inputPort: 7001, outOn: false }), 0, ["resOutOff"]],
    ["answers already on our input", out("127.0.0.1", 7001), 7002, prefs({ inputPort: 7001 }), 0, ["ok"]],
    ["no fix when Resolume's answers go to the output port", out("127.0.0.1", 7002), 7000, prefs({ inputPort: 7002 }), 0, ["backWrong"]],
    ["remote outputs are not checked", out("10.0.0.9", 7000), 7000, prefs(), 0, []],
  ];
  it.each(cases)("%s", (_, o, inPort, res, alsoIn, expected) => {
    expect(show(outputPortChecks(o, { inPort, res, localIps: LOCAL, alsoIn }))).toEqual(expected);
  });

  it("the suggested port avoids Resolume's input and the output's own port", () => {
    const f = outputPortChecks(out("127.0.0.1", 7002), { inPort: 7000, res: prefs({ outPort: 7000 }), localIps: [], alsoIn: 0 });
    expect(show(f)).toEqual(["inIsRes in->7004", "outNotRes out->7000"]);
  });
});

describe("input port checks", () => {
  const cases: [string, number, ResolumePrefs | null, number, string[]][] = [
    ["inIsRes proposes Resolume's answer port", 7000, prefs(), 0, ["inIsRes in->7002"]],
    ["selfIn names the output", 7001, null, 0, ["selfIn"]],
    ["backWrong", 7100, prefs(), 0, ["backWrong in->7002"]],
    ["backAlso", 7100, prefs(), 7002, ["backAlso"]],
    ["nothing to say", 7002, prefs(), 0, []],
  ];
  it.each(cases)("%s", (_, inPort, res, alsoIn, expected) => {
    expect(show(inputPortChecks([out("127.0.0.1", 7001)], { inPort, res, localIps: [], alsoIn }))).toEqual(expected);
  });
});

describe("where Resolume answers and whether we hear it", () => {
  const state = (inPort: number, outputs = [out("127.0.0.1", 7000)]) => ({ oscInputs: [{ port: inPort }], resolumeInstances: outputs });
  const cases: [string, ReturnType<typeof state>, ResolumePrefs | null, number][] = [
    ["answers to a free local port", state(7100), prefs(), 7002],
    ["answers to a local address of this computer", state(7100), prefs({ outHost: "192.168.1.10" }), 7002],
    ["answers elsewhere", state(7100), prefs({ outHost: "192.168.1.99" }), 0],
    ["answers to our own input", state(7002), prefs(), 0],
    ["answers to Resolume's own input", state(7100), prefs({ inputPort: 7002 }), 0],
    ["an output already sends there", state(7100, [out("localhost", 7002)]), prefs(), 0],
    ["output off", state(7100), prefs({ outOn: false }), 0],
    ["not found", state(7100), prefs({ found: false }), 0],
  ];
  it.each(cases)("resAnswersPort: %s", (_, s, p, port) => {
    expect(resAnswersPort(s, p, LOCAL)).toBe(port);
  });

  it("canHearResolume", () => {
    const base = { sources: [] as OscSource[], resolume: prefs(), localIps: LOCAL, alsoIn: 0 };
    expect(canHearResolume({ ...base, sources: [src("10.0.0.2", true)] }, 7000)).toBe(true);
    expect(canHearResolume({ ...base, sources: [src("10.0.0.2", true, 15_000)], resolume: null }, 7000)).toBe(false);
    expect(canHearResolume(base, 7002)).toBe(true);
    expect(canHearResolume(base, 7000)).toBe(false);
    expect(canHearResolume({ ...base, alsoIn: 7002 }, 7000)).toBe(true);
    expect(canHearResolume({ ...base, alsoIn: 7002, resolume: prefs({ outHost: "10.1.1.1" }) }, 7000)).toBe(false);
  });
});

describe("search and unmatched senders", () => {
  it("probes Resolume senders, the output's host, loopback, then other senders, four at most", () => {
    const sources = [src("10.0.0.7", false), src("10.0.0.5", true), src("10.0.0.6", false), src("10.0.0.8", false)];
    expect(findCandidates(sources, { host: "osc://10.0.0.9:7001", port: 7003 })).toEqual({
      hosts: ["10.0.0.5", "10.0.0.9", "127.0.0.1", "10.0.0.7"],
      ports: [7003, 7000, 7001, 7002, 7004, 7005, 7010, 8000, 8001, 9000, 9001, 10000],
    });
    expect(findCandidates([], { host: "300.1.1.1", port: 0 }).hosts).toEqual(["127.0.0.1"]);
  });

  it("lists Resolume senders no output points to, local addresses counting as one", () => {
    const sources = [src("10.0.0.5", true), src("192.168.1.10", true), src("10.0.0.6", false), src("10.0.0.7", true)];
    const got = unmatchedResolume(sources, [out("127.0.0.1", 7000), out("10,0,0,7", 7000)], LOCAL).map((x) => x.ip);
    expect(got).toEqual(["10.0.0.5"]);
  });
});
