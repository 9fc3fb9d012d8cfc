// The sibling applications' pads in recording: their pad tables, the cue a pad press makes from the pad's own
// description (nothing to learn; on playback this program sends the pad's command itself), and the addresses
// the pads own, so that their echoes from Resolume are not learned as other keys' targets.
import { t } from "../../shared/texts/lang";
import { paramLabel } from "../midimap";
import { newCue, type Cue, type OscOutput } from "../store/records";
import { normToAddress, siblingArgs } from "./args";
import type { ClipSpec, RecCtx, RecEvent } from "./context";
import { BPM_PORT, baseKey, midiKeyLabel, recColor } from "./keys";
import { emptyBpmTable, ownCommand, readBpmPads, type BpmPad, type BpmTable } from "./padsBpm";
import { lampOf, MAX_LANTERNIX_PADS, plPadOf, readLanternixPads, type LanternixPad } from "./padsLight";
import { batch, cueAddress, sameAddress, type Work } from "./work";

// How long a pad-light press owns its address, and how many such presses are kept.
export const OWN_MS = 3000;
const MAX_OWNED = 600;
const LOOPBACK = ["localhost", "127.0.0.1", "::1"];

export function sameHost(a: string, b: string): boolean {
  const x = a.trim().toLowerCase();
  const y = b.trim().toLowerCase();
  return x === y || (LOOPBACK.includes(x) && LOOPBACK.includes(y));
}

// The output a tempo pad's own host and port name, or null.
export function outputFor(outputs: OscOutput[], host: string, port: number): OscOutput | null {
  return outputs.find((o) => typeof o.host === "string" && sameHost(o.host, host) && Number(o.port) === port) ?? null;
}

// A continuous control's position, 0..1.
const eventValue = (ev: RecEvent) => Math.min(1, Math.max(0, ev.kind === "pb" && ev.fine !== null ? ev.fine / 16383 : ev.val / 127));

export function createPads(ctx: RecCtx) {
  const { api, S } = ctx;
  let bpm: BpmTable = emptyBpmTable();
  let lights = new Map<string, LanternixPad>();
  let owned: { a: string; at: number }[] = [];
  const relLogged = new Set<string>();

  const recentOwned = (): string[] => {
    const n = ctx.now();
    owned = owned.filter((o) => n - o.at <= OWN_MS);
    return owned.map((o) => o.a);
  };
  function markOwned(address: string) {
    recentOwned();
    if (owned.length >= MAX_OWNED) owned = [];
    owned.push({ a: address.toLowerCase(), at: ctx.now() });
  }

  function ownedAddresses(): Set<string> {
    const out = new Set<string>([...bpm.sync, ...recentOwned()]);
    const cues = S().cues;
    for (const p of bpm.pads.values()) {
      if (p.address) out.add(p.address.toLowerCase());
      const named = p.cueId ? cueAddress(cues[p.cueId]) : "";
      if (named) out.add(named.toLowerCase());
    }
    return out;
  }

  const padOwned = (key: string, address: string): boolean =>
    recentOwned().includes(address.toLowerCase()) && !sameAddress(lights.get(baseKey(key))?.address ?? "", address);

  // Resolume's own MIDI map, for presses that bring no command of their own: true when it took the event.
  function viaMap(ev: RecEvent, key: string, port: string): boolean {
    const mt = ctx.mapped.targets(ev, port);
    if (mt.ignore) return true;
    if (!mt.targets.length) return false;
    ctx.mapped.recordMapped(ev, key, mt.targets);
    return true;
  }

  function bpmRoute(ev: RecEvent, key: string): boolean {
    const pad = bpm.pads.get(key);
    if (!ownCommand(pad) && bpm.midiPort && viaMap(ev, key, bpm.midiPort)) return true;
    if (!pad?.subs) return false;
    for (const sub of pad.subs) {
      if (ev.kind === "off") ctx.takes.releaseKey(sub, ev);
      else ctx.takes.pressKey({ ...ev }, sub, { sibling: true });
    }
    return true;
  }

  function lanternixRoute(ev: RecEvent, key: string): boolean {
    const sent = plPadOf(ev.pad);
    if (sent && sent.key === key && (lights.has(key) || lights.size < MAX_LANTERNIX_PADS)) lights.set(key, sent);
    const pad = lights.get(key);
    if (!pad) return viaMap(ev, key, ev.port);
    if (pad.address) markOwned(pad.address);
    if (pad.rel) {
      if (!relLogged.has(key)) {
        relLogged.add(key);
        ctx.log("!", t("midirec.logPadRel", { name: pad.name || midiKeyLabel(key) }));
      }
      return true;
    }
    if (!pad.address && viaMap(ev, key, ev.port)) return true;
    if (pad.cont && (ev.kind === "cc" || ev.kind === "pb")) {
      if (pad.address && !ctx.hooks.knobRuns(key)) floatCue(ev, key, pad, pad.address);
      ctx.hooks.knobSample(ev, key);
      return true;
    }
    const down = ev.kind === "on" || ev.kind === "pc" || (ev.kind === "cc" && ev.val > 0);
    if (down) ctx.takes.pressKey(ev, key, { sibling: !!pad.address && !pad.cont });
    else ctx.takes.releaseKey(key, ev);
    return true;
  }

  const padPress = (ev: RecEvent, key: string): boolean =>
    ev.port === BPM_PORT ? bpmRoute(ev, key) : ev.link === "lanternix" ? lanternixRoute(ev, key) : false;

  // A new cue of the recording in a folder, with the key.
  type KeyCueFields = Omit<Partial<Cue>, "color"> & { name: string; color?: string | null };
  function putKeyCue(w: Work, folderId: string, fields: KeyCueFields, key: string): Cue {
    const { name, color, ...rest } = fields;
    const cue: Cue = { ...newCue({ name: name.slice(0, 80), color: color || recColor(w.folderCues(folderId)) }), oscAddress: "", ...rest, recMade: true, midiKey: key };
    w.putCue(cue);
    w.setFolder(folderId, (f) => ({ ...f, children: [...f.children, cue.id] }));
    return cue;
  }
  const unkey = (w: Work, folderId: string, key: string) => {
    for (const c of w.folderCues(folderId)) if (c.midiKey === key) w.patchCue(c.id, { midiKey: undefined });
  };

  function floatCue(ev: RecEvent, key: string, pad: LanternixPad, address: string) {
    const folderId = ctx.takes.eventFolder(ev);
    if (!folderId) return;
    const has = (w: Work) => w.folderCues(folderId).some((c) => c.midiKey === key && c.mode === "float" && sameAddress(cueAddress(c), address));
    if (batch(api, has)) return;
    ctx.takes.startTake();
    batch(api, (w) => {
      unkey(w, folderId, key);
      const args = [{ type: "float" as const, value: normToAddress(address, eventValue(ev)) }];
      putKeyCue(w, folderId, { name: pad.name || paramLabel(address), color: pad.color, oscAddress: address, mode: "float", args, midiLearn: { kind: "float", address, lanternix: true } }, key);
    });
  }

  // The cue of a tempo pad: the show cue it names, or one made from its own command.
  function bpmCue(key: string, pad: BpmPad, folderId: string): boolean {
    let noOut = false;
    ctx.takes.startTake();
    const ok = batch(api, (w) => {
      const named = pad.cueId ? w.cues[pad.cueId] : undefined;
      if (named && !named.isFolder) {
        if (named.midiKey && named.midiKey !== key) return false;
        w.patchCue(named.id, { midiKey: key, ...(named.recMade ? {} : { recAdopted: true }) });
        return true;
      }
      if (w.folderCues(folderId).some((c) => c.midiKey === key)) return true;
      const base = { name: pad.name || midiKeyLabel(key), color: pad.color };
      const address = pad.address;
      if (!address) {
        putKeyCue(w, folderId, { ...base, mode: pad.mode === "float" ? "trigger" : pad.mode, midiLearn: { kind: "bpm", midiOnly: true } }, key);
        return true;
      }
      const out = pad.host && pad.port ? outputFor(w.s.resolumeInstances, pad.host, pad.port) : null;
      noOut = !!pad.host && !out;
      const args = pad.mode === "float" ? [{ type: "float" as const, value: normToAddress(address, pad.kf?.[0]?.v ?? 0) }] : siblingArgs(address, pad.args);
      const up = pad.mode === "hold" && pad.upArgs?.length ? { upArgs: siblingArgs(address, pad.upArgs) } : {};
      putKeyCue(w, folderId, { ...base, oscAddress: address, mode: pad.mode, args, ...up, midiLearn: { kind: "bpm", address }, ...(out ? { oscOutId: out.id } : {}) }, key);
      return true;
    });
    if (noOut) ctx.log("!", t("midirec.logBpmNoOut", { name: pad.name || midiKeyLabel(key), host: pad.host ?? "", port: pad.port ?? "" }));
    return ok;
  }

  // The cue of a pad-light pad with its own command.
  function lanternixCue(key: string, pad: LanternixPad, address: string, folderId: string) {
    const has = (w: Work) => w.folderCues(folderId).some((c) => c.midiKey === key && c.mode === pad.mode && sameAddress(cueAddress(c), address));
    if (batch(api, has)) return;
    ctx.takes.startTake();
    batch(api, (w) => {
      unkey(w, folderId, key);
      const up = pad.mode === "hold" && pad.upArgs ? { upArgs: siblingArgs(address, pad.upArgs) } : {};
      putKeyCue(w, folderId, { name: pad.name || midiKeyLabel(key), color: pad.color, oscAddress: address, mode: pad.mode, args: siblingArgs(address, pad.args), ...up, midiLearn: { kind: "lanternix", address } }, key);
    });
  }

  // A sibling press at a frame where its key already has a clip is the same press again. Recording over a
  // stretch with Replace on, only a clip of this pass counts: the older ones are being replaced (a float tempo
  // pad with keyframes draws its own curve and keeps the plain rule).
  function recordedAt(ev: RecEvent, key: string, folderId: string, pad: BpmPad | undefined): boolean {
    const s = S();
    const frame = Math.round(ev.frame);
    const curve = pad?.mode === "float" && !!pad.kf?.length;
    if (s.midiRec.replace && ctx.hooks.passOpen() && !ev.stopped && !curve) return ctx.hooks.inPass(key, frame);
    return Object.values(s.clips).some(
      (c) => c.folderId === folderId && !c.isMusic && Math.abs(c.startFrame - frame) <= 1 && !!c.cueId && s.cues[c.cueId]?.midiKey === key && !ctx.hooks.silenced(c.id),
    );
  }

  const lightPad = (ev: RecEvent, key: string) => (ev.link === "lanternix" ? lights.get(baseKey(key)) ?? null : null);

  function padSpec(ev: RecEvent, key: string, sibling: boolean): Partial<ClipSpec> | null {
    const label = midiKeyLabel(key);
    const light = lightPad(ev, key);
    const folderId = ctx.takes.eventFolder(ev);
    const pad = ev.port === BPM_PORT ? bpm.pads.get(key) : undefined;
    if (sibling && folderId && recordedAt(ev, key, folderId, pad)) return null;
    if (light) {
      if (sibling && folderId && light.address) lanternixCue(key, light, light.address, folderId);
      const name = light.name || label;
      return { name, label: `Lanternix · ${name}`, ...(light.color ? { color: light.color } : {}) };
    }
    if (!pad || !folderId || !bpmCue(key, pad, folderId)) return {};
    const cue = Object.values(S().cues).find((c) => c.midiKey === key && !c.isFolder);
    const address = cueAddress(cue);
    const keyframes = cue?.mode === "float" && pad.kf ? pad.kf.map((k) => ({ t: k.t, v: normToAddress(address, k.v) })) : undefined;
    return { name: pad.name || label, ...(pad.color ? { color: pad.color } : {}), ...(keyframes ? { keyframes } : {}) };
  }

  return {
    hooks: {
      padPress, padSpec, lightPad, ownedAddresses, padOwned,
      padCues: () => [...bpm.pads.values()].flatMap((p) => (p.cueId ? [p.cueId] : [])),
      padSync: (address: string) => bpm.sync.includes(address.toLowerCase()),
    },
    setBpmPads: (payload: unknown) => void (bpm = readBpmPads(payload)),
    bpmPadCount: () => [...bpm.pads.keys()].filter((k) => !k.includes("@")).length,
    bpmPad: (key: string) => (bpm.pads.get(key) ? structuredClone(bpm.pads.get(key)!) : null),
    setLanternixPads: (payload: unknown) => void (lights = readLanternixPads(payload)),
    lanternixCount: () => lights.size,
    lanternixPad: (key: string) => (lights.get(key) ? structuredClone(lights.get(key)!) : null),
    lanternixLamp: (key: unknown) => lampOf(lights, key),
    plPadOf,
  };
}

export type Pads = ReturnType<typeof createPads>;
