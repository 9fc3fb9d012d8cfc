// Commands from the web remote and the mini window: short texts the main window carries out with its own
// transport and store, exactly as if its own buttons had been pressed.
import { inOrder } from "../../shared/inOrder";
import type { Transport } from "../store/state";
import type { CoreState } from "../store/types";
import { playFolderFrom, type PlayFromTarget } from "../transport/playFolderFrom";

export type RemoteCommand =
  | { kind: "play" | "pause" | "stop" }
  | { kind: "ltc"; wish: "toggle" | "on" | "off" }
  | { kind: "sel" | "folder"; id: string }
  | { kind: "scrub" | "jump"; id: string; frame: number };

export function parseRemoteCommand(text: unknown): RemoteCommand | null {
  if (typeof text !== "string" || !text) return null;
  if (text === "play" || text === "pause" || text === "stop") return { kind: text };
  if (text === "ltc:toggle" || text === "ltc:on" || text === "ltc:off") return { kind: "ltc", wish: text.slice(4) as "toggle" | "on" | "off" };
  if (text.startsWith("sel:")) return { kind: "sel", id: text.slice(4) };
  if (text.startsWith("folder:")) return { kind: "folder", id: text.slice(7) };
  if (text.startsWith("scrub:") || text.startsWith("jump:")) {
    const parts = text.split(":");
    const frame = /^[+-]?\d+$/.test(parts[2] ?? "") ? Math.max(0, parseInt(parts[2]!, 10)) : 0;
    return { kind: parts[0] as "scrub" | "jump", id: parts[1] ?? "", frame };
  }
  return null;
}

export interface RemoteTarget extends PlayFromTarget {
  setLtcActive(on: boolean): unknown;
}

export async function applyRemoteCommand(text: unknown, target: RemoteTarget): Promise<void> {
  const cmd = parseRemoteCommand(text);
  const tr: Transport | null = target.getState()._transport;
  if (!cmd || !tr) return;
  const s = target.getState();
  if (cmd.kind === "ltc") {
    const wish = cmd.wish === "toggle" ? !s.ltc.reading : cmd.wish === "on";
    if (wish !== s.ltc.reading) await target.setLtcActive(wish);
    return;
  }
  if (s.ltc.reading && cmd.kind !== "sel") return;
  const has = (id: string) => target.getState().folders.some((f) => f.id === id);
  switch (cmd.kind) {
    case "play":
      return void (await tr.playSmart());
    case "pause":
      return void (await tr.pause());
    case "stop":
      return void (await tr.stop());
    case "sel":
      if (has(cmd.id)) target.setActiveFolder(cmd.id);
      return;
    case "folder":
      if (has(cmd.id)) await tr.playFolder(cmd.id);
      return;
    case "scrub": {
      if (!has(cmd.id)) return;
      if (target.getState().activeFolderId !== cmd.id) {
        if (target.getState().running) await tr.pause();
        target.setActiveFolder(cmd.id);
        tr.seek(cmd.frame);
        target.setState({ transportMode: "paused", playingFolderId: cmd.id });
        return;
      }
      tr.seek(cmd.frame);
      const now = target.getState();
      if (!now.running && !(now.transportMode === "paused" && now.playingFolderId === cmd.id)) target.setState({ transportMode: "paused", playingFolderId: cmd.id });
      return;
    }
    case "jump": {
      if (!has(cmd.id)) return;
      const ran = target.getState().running;
      if (target.getState().activeFolderId !== cmd.id) {
        if (ran) await tr.pause();
        target.setActiveFolder(cmd.id);
      }
      if (ran) {
        if (target.getState().running) return void tr.seek(cmd.frame);
        return playFolderFrom(target, tr, cmd.id, cmd.frame);
      }
      tr.seek(cmd.frame);
      target.setState({ transportMode: "paused", playingFolderId: cmd.id });
      return;
    }
  }
}

// Listens to "web-remote-cmd" and polls the queued commands every 1.5 s while the web remote runs or the mini
// window is open; applies them in arrival order.
export function createRemoteCommandSource(
  target: RemoteTarget & { subscribe(l: (s: CoreState) => void): () => void },
  bridge: { onWebRemoteCmd(cb: (t: string) => void): Promise<() => void>; webPollCommands(): Promise<string[]> },
) {
  let off: Promise<() => void> | null = null;
  let poll: ReturnType<typeof setInterval> | null = null;
  const applyInOrder = inOrder();
  const apply = (t: unknown) => void applyInOrder(() => applyRemoteCommand(t, target)).catch(() => undefined);
  const update = (s: CoreState) => {
    const active = s.webRemoteRunning || s.miniOpen;
    if (active && !off) {
      off = bridge.onWebRemoteCmd(apply);
      poll = setInterval(() => {
        bridge.webPollCommands().then((list) => (Array.isArray(list) ? list.forEach(apply) : undefined), () => undefined);
      }, 1500);
    } else if (!active && off) {
      void off.then((f) => f());
      off = null;
      if (poll) clearInterval(poll);
      poll = null;
    }
  };
  update(target.getState());
  return target.subscribe(update);
}
