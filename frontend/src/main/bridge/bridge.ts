// The command bridge: the one object through which the main window reaches the back end, one method per command
// and event. Each method shapes its arguments and fixes what the caller gets on failure: status queries and
// optional reads answer a neutral value (a command whose back end is not built yet included), sends, starts,
// saves, loads and tests reject with the back end's text. Without a host (the page opened as plain files) every
// method answers from a small preview fallback with its own clock.
import type { HostSongs, KsrnShell, Unlisten } from "../../shell/host";
import { inOrder } from "../../shared/inOrder";
import { bool, errorText, fpsArg, frameArg, int32, list, num, numOr0, text, toBytes, trimmed } from "./shape";
import { PreviewClock, type TickPayload } from "./previewClock";
import type { ListFolder, PathRequest } from "../dialogs/pathPicker";

export interface BridgeEnv {
  getShell(): KsrnShell | undefined;
  // The page's own file dialog, for a host that asks for one (answers a path or "" like the host's dialogs).
  pickPath?(request: PathRequest, list: ListFolder): Promise<string>;
  sleep(ms: number): Promise<void>;
  clock: PreviewClock;
  log(...args: unknown[]): void;
}

export const READY_TRIES = 30;
export const READY_INTERVAL_MS = 100;
export const CHUNK_BYTES = 8 * 1024 * 1024;

type Cb<T = unknown> = (payload: T) => void;
const noop: Unlisten = () => {};

export function createBridge(env: BridgeEnv) {
  let bound: KsrnShell | null = null;

  const tryBind = (): boolean => {
    try {
      const s = env.getShell();
      if (!s || typeof s.invoke !== "function" || typeof s.listen !== "function") return false;
      bound = s;
      return true;
    } catch {
      return false;
    }
  };

  const readiness: Promise<void> = (async () => {
    if (tryBind()) return;
    for (let i = 0; i < READY_TRIES; i++) {
      await env.sleep(READY_INTERVAL_MS);
      if (env.getShell() && tryBind()) return;
    }
  })();

  const whenReady = async (): Promise<boolean> => {
    await readiness;
    if (!bound && env.getShell()) tryBind();
    return bound !== null;
  };

  const invoke = async (cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
    try {
      return await bound!.invoke(cmd, args ?? {});
    } catch (e) {
      throw new Error(errorText(e));
    }
  };

  // Propagating command: rejects with the back end's text; `preview` answers without a host.
  // Once bound, the request leaves in the caller's own turn.
  const send = async (cmd: string, args: Record<string, unknown> | undefined, preview: () => unknown): Promise<any> => {
    if (!bound && !(await whenReady())) return preview();
    return invoke(cmd, args);
  };
  // Swallowing command: a failure answers the neutral value; so does the preview.
  const ask = async <T,>(cmd: string, args: Record<string, unknown> | undefined, neutral: T): Promise<T | any> => {
    if (!(await whenReady())) return neutral;
    try {
      return await invoke(cmd, args);
    } catch {
      return neutral;
    }
  };
  // The clock commands reach the back end in the order they were called, each once the one before has answered.
  // Callers send several without waiting (play seeks, pushes the schedule, then starts), and two requests in
  // flight may be handled the other way round: a seek handled after the start moves the running clock back and
  // fires the clip under the playhead a second time. One with none before it in flight leaves at once: play
  // starts the clock before the window redraws for the playing state.
  const clockInOrder = inOrder({ atOnce: true });
  let clockSeeks = 0;
  const reject = (message: string) => () => Promise.reject(new Error(message));
  const on = async <T = unknown,>(event: string, cb: Cb<T>, map: (p: unknown) => T = (p) => p as T): Promise<Unlisten> => {
    if (!(await whenReady())) return noop;
    const off = bound!.listen(event, (p) => cb(map(p)));
    return typeof off === "function" ? off : noop;
  };

  // A file dialog: the page's own when the host wants that, else the host's dialog command.
  const fileDialog = async (request: PathRequest, hostDialog: () => Promise<string>): Promise<string> => {
    const d = (await whenReady()) ? bound!.dialog : undefined;
    if (d?.inPage && d.listFolder && env.pickPath) {
      const listFolder = d.listFolder.bind(d);
      return env.pickPath(request, (path, extensions) => listFolder(path, extensions).catch((e) => Promise.reject(new Error(errorText(e)))));
    }
    return hostDialog();
  };

  const DESKTOP_ONLY_LTC = "LTC reading only runs in the desktop application";
  const DESKTOP_ONLY_CHASE = "the native LTC chase only runs in the desktop application";

  const bridge = {
    get isDesktop(): boolean {
      return bound !== null;
    },
    whenReady,

    // Shell
    quitAck: () => ask("quit_ack", undefined, undefined),
    confirmQuit: async (): Promise<boolean> => {
      if (!(await whenReady())) return false;
      try {
        await invoke("confirm_quit");
        return true;
      } catch {
        return false;
      }
    },
    pendingOpenPath: (): Promise<string | null> => ask("pending_open_path", undefined, null),
    revealInFinder: (path: unknown) => ask("reveal_in_finder", { path }, undefined),
    setUiStrings: (strings: Record<string, string>) => ask("set_ui_strings", { strings }, undefined),
    miniToggle: (show?: unknown): Promise<boolean> =>
      send("mini_toggle", { show: show === null || show === undefined ? null : bool(show) }, () => false),
    miniIsOpen: (): Promise<boolean> => ask("mini_is_open", undefined, false),
    // Rejects on failure so the push is sent again; answers the stamp the back end holds (null for a text it ignores).
    miniSetState: (json: unknown, stamp: number): Promise<unknown> => send("mini_set_state", { json: text(json), stamp: num(stamp) }, () => null),
    onMiniEdit: (cb: Cb<string>) => on("mini-edit", cb),
    onMiniWindow: (cb: Cb<boolean>) => on("mini-window", cb, (p) => Boolean(p)),
    onWebRemoteCmd: (cb: Cb<string>) => on("web-remote-cmd", cb),
    onQuitRequested: (cb: Cb) => on("quit-requested", cb),
    // The system ends the program (SIGTERM): the page hands its newest edits to the autosave, then answers.
    onSessionFlushRequested: (cb: Cb) => on("session-flush-requested", cb),
    sessionFlushed: () => ask("session_flushed", undefined, undefined),
    pageStarted: async (): Promise<void> => {
      if (await whenReady()) bound!.started?.();
    },
    onHostGone: async (cb: () => void): Promise<Unlisten> => {
      if (!(await whenReady()) || typeof bound!.onHostGone !== "function") return noop;
      return bound!.onHostGone(cb);
    },
    onOpenProjectFile: (cb: Cb<string>) => on("open-project-file", cb, (p) => String(p ?? "")),
    // The host's own song players for outputs the web view cannot reach; null where the host has none.
    hostSongs: async (): Promise<HostSongs | null> => ((await whenReady()) ? (bound!.songs ?? null) : null),

    // Timecode input
    tcStart: () => clockInOrder(() => send("tc_start", undefined, () => env.clock.start())),
    tcStop: () => clockInOrder(() => send("tc_stop", undefined, () => env.clock.stop())),
    // Seeks asked so far, whoever asked: a start tells by it whether one came between its own seek and its start.
    clockSeeks: () => clockSeeks,
    tcSeek: (frame: unknown, options?: { scrub?: unknown }) => {
      const f = frameArg(frame);
      clockSeeks++;
      return clockInOrder(() => send("tc_seek", { frame: f, scrub: options?.scrub !== false }, () => env.clock.seek(f)));
    },
    tcSetFps: async (fps: unknown) => {
      const f = fpsArg(fps);
      env.clock.fps = f;
      return clockInOrder(() => send("tc_set_fps", { fps: f }, () => undefined));
    },
    tcSetOffset: (frames: unknown) => clockInOrder(() => send("tc_set_offset", { frames: frameArg(frames) }, () => undefined)),
    ltcStartRead: (cfg: unknown) => send("ltc_start_read", { cfg }, reject(DESKTOP_ONLY_LTC)),
    ltcStop: () => send("ltc_stop", undefined, () => null),
    ltcSetComp: (ms: unknown) => ask("ltc_set_comp", { ms: numOr0(ms) }, undefined),
    ltcMeasure: (req: unknown) => send("ltc_measure", { req }, reject("desktop app only")),
    scopeSet: (on: unknown, device?: unknown, channel?: unknown) =>
      ask("scope_set", { on: bool(on), device: device || "", channel: channel || "" }, undefined),
    scopeGet: () => ask("scope_get", undefined, null),
    audioListDevices: () => ask("audio_list_devices", undefined, null),
    onTick: async (cb: Cb<TickPayload>): Promise<Unlisten> => {
      if (!(await whenReady())) return env.clock.listen(cb);
      return on("timecode-tick", cb);
    },
    onLtcFrame: (cb: Cb) => on("ltc-frame", cb),
    onLtcStop: (cb: Cb) => on("ltc-stop", cb),
    onLtcStatus: (cb: Cb) => on("ltc-status", cb),

    // OSC, MIDI and Resolume control
    oscSend: (host: unknown, port: unknown, address: unknown, args?: unknown[]) => {
      const a = args ?? [];
      return send("osc_send", { host: trimmed(host), port: int32(port), address, args: a }, () => {
        env.log("[mock OSC →]", `${trimmed(host)}:${int32(port)}`, address, a);
        return a.length;
      });
    },
    oscStartListener: (port: unknown) =>
      send("osc_start_listener", { port: num(port) }, () => {
        env.log("[mock OSC listener on]", port);
      }),
    oscResListen: (port: unknown) => send("osc_res_listen", { port: numOr0(port) }, () => 0),
    oscSetForward: (on: unknown) => ask("osc_set_forward", { on: bool(on) }, undefined),
    oscTargetsStatus: (): Promise<unknown[]> => ask("osc_targets_status", undefined, []),
    oscSources: (): Promise<unknown[]> => ask("osc_sources", undefined, []),
    resolumeOscPrefs: () => ask("resolume_osc_prefs", undefined, null),
    resolumeMidiMap: () => ask("resolume_midi_map", undefined, null),
    oscDiscover: (hosts: unknown, ports: unknown) =>
      send("osc_discover", { hosts: list(hosts).map(String), ports: list(ports).map(Number) }, () => null),
    oscLinkTest: (host: unknown, port: unknown) => send("osc_link_test", { host: text(host), port: num(port) }, () => null),
    oscRouteCheck: (host: unknown) => ask("osc_route_check", { host }, null),
    recOscSet: (on: unknown) => ask("rec_osc_set", { on: bool(on) }, undefined),
    midiList: () => ask("midi_list", undefined, { ports: [], open: [] }),
    midiSetEnabled: (on: unknown) => ask("midi_set_enabled", { on: bool(on) }, undefined),
    touchoscRead: (path: unknown) => send("touchosc_read", { path: text(path) }, reject("no app")),
    touchoscModified: (path: unknown) => ask("touchosc_modified", { path: text(path) }, 0),
    touchoscPick: (): Promise<string> => fileDialog({ mode: "open", kind: "tosc" }, () => ask("touchosc_pick", undefined, "")),
    touchoscListen: (on: unknown) => ask("touchosc_listen", { on: bool(on) }, undefined),
    touchoscLights: (device: unknown, msgs: unknown) => send("touchosc_lights", { device: text(device), msgs }, () => 0),
    onOscIn: (cb: Cb) => on("osc-in", cb),
    onOscError: (cb: Cb) => on("osc-error", cb),
    onMidiIn: (cb: Cb) => on("midi-in", cb),
    onRecOsc: (cb: Cb) => on("rec-osc", cb),
    onTouchOscMidi: (cb: Cb) => on("touchosc-midi", cb),

    // Cue engine
    ltcSetSchedule: (schedule: unknown) => send("ltc_set_schedule", { schedule }, reject(DESKTOP_ONLY_CHASE)),
    ltcPatchSchedule: (patch: unknown) => send("ltc_patch_schedule", { patch }, reject(DESKTOP_ONLY_CHASE)),
    ltcClearSchedule: () => ask("ltc_clear_schedule", undefined, undefined),
    schedPrefire: (ids: unknown) => ask("sched_prefire", { ids: list(ids) }, undefined),
    schedForget: (ids: unknown) => ask("sched_forget", { ids: list(ids) }, undefined),
    onClockCues: (cb: Cb) => on("clock-cues", cb),
    onLtcCues: (cb: Cb) => on("ltc-cues", cb),

    // Projects, audio store and autosave
    // A file or blob is sent in slices of itself, so the page never holds the whole song as bytes for the upload;
    // bytes go as one blob per chunk: a typed-array body costs the page's thread far more than a blob body.
    audioPut: async (bytes: unknown, mime?: unknown): Promise<string | null> => {
      if (!(await whenReady())) return null;
      const data = bytes instanceof Blob || bytes instanceof Uint8Array ? bytes : (toBytes(bytes) ?? new Uint8Array(0));
      const size = data instanceof Blob ? data.size : data.length;
      const upload = (await invoke("audio_begin", { mime: text(mime) || "application/octet-stream", size })) as string;
      try {
        for (let at = 0; at < size; at += CHUNK_BYTES) {
          const body = data instanceof Blob ? data.slice(at, at + CHUNK_BYTES) : new Blob([data.subarray(at, at + CHUNK_BYTES) as Uint8Array<ArrayBuffer>]);
          await bound!.invoke("audio_chunk", { body, headers: { "x-upload": upload } }).catch((e) => {
            throw new Error(errorText(e));
          });
        }
        return (await invoke("audio_end", { upload, size })) as string;
      } catch (e) {
        await invoke("audio_abort", { upload }).catch(() => undefined);
        throw e;
      }
    },
    audioGet: async (id: unknown): Promise<{ bytes: unknown; mime: string; size: number } | null> => {
      if (!(await whenReady())) return null;
      const info = (await invoke("audio_info", { id })) as { mime: string; size: number } | null;
      if (!info) return null;
      const bytes = await invoke("audio_get", { id });
      return { bytes, mime: info.mime, size: info.size };
    },
    audioWave: async (id: unknown, t0: unknown, t1: unknown, cols: unknown): Promise<Uint8Array | null> =>
      toBytes(await ask("audio_wave", { id, t0, t1, cols: Math.max(1, Math.round(numOr0(cols))) }, null)),
    audioAnalyze: (id: unknown, peaks?: unknown) => ask("audio_analyze", { id, peaks: peaks ?? 1600 }, null),
    sessionPutLight: (light: unknown, keep?: unknown) => send("session_put_light", { light, keep: keep ?? [] }, () => null),
    sessionGetLight: (): Promise<string | null> => send("session_get_light", undefined, () => null),
    autosavePutState: (state: unknown) => send("autosave_put_state", { state }, () => null),
    autosaveLoad: () => send("autosave_load", undefined, () => null),
    autosaveLoadState: (): Promise<string | null> => send("autosave_load_state", undefined, () => null),
    autosaveBootOk: () => send("autosave_boot_ok", undefined, () => null),
    autosaveFlush: () => send("autosave_flush", undefined, () => true),
    autosaveStatus: () => send("autosave_status", undefined, () => null),
    saveProjectFile: (path: unknown, light: unknown) => send("save_project_file", { path, light }, reject("not in desktop app")),
    readProjectFile: (path: unknown): Promise<string> => send("read_project_file", { path }, reject("not in desktop app")),
    saveDialog: (defaultName?: unknown): Promise<string> =>
      fileDialog({ mode: "save", kind: "project", defaultName: text(defaultName) }, () => send("save_dialog", { defaultName }, () => "")),
    openDialog: (): Promise<string> => fileDialog({ mode: "open", kind: "project" }, () => send("open_dialog", undefined, () => "")),
    // The shell's own dialogs: the fall-back when the native dialog commands fail.
    shellSaveDialog: async (o: { defaultName?: string; filterName: string; filters: string[] }): Promise<string> =>
      (await whenReady()) ? bound!.dialog.save(o) : "",
    shellOpenDialog: async (o: { filterName: string; filters: string[] }): Promise<string> => ((await whenReady()) ? bound!.dialog.open(o) : ""),

    // Backup and takeover
    backupGetConfig: () => send("backup_get_config", undefined, () => null),
    backupSetConfig: (config: unknown) => send("backup_set_config", { config }, () => null),
    backupStatus: () => send("backup_status", undefined, () => null),
    backupApplied: (sh: unknown, from: unknown) => send("backup_applied", { sh: text(sh), from: text(from) }, () => null),
    backupSetFolder: (folder: unknown) => send("backup_set_folder", { folder: folder || null }, () => null),
    onBackupEvent: (name: "backup-show" | "backup-takeover" | "backup-peers", cb: Cb) => on(name, cb),

    // Web remote and companion links
    webStart: (port: unknown) => send("web_start", { port: num(port) }, () => `http://localhost:${port} (web server runs in the packaged app)`),
    webStop: () => send("web_stop", undefined, () => null),
    webLocalIp: (): Promise<string> => send("web_local_ip", undefined, () => "localhost"),
    webListIps: () => send("web_list_ips", undefined, () => [{ name: "local", ip: "127.0.0.1" }]),
    webDiag: () => ask("web_diag", undefined, null),
    webFixFirewall: () => send("web_fix_firewall", undefined, reject("browser preview")),
    webPollCommands: (): Promise<string[]> => send("web_poll_commands", undefined, () => []),
    webSetState: (json: string | null, head: string) => send("web_set_state", json === null ? { head } : { json, head }, () => undefined),
    bpmLinkState: (json?: unknown) => ask("bpm_link_state", { json: text(json) || "{}" }, undefined),
    bpmLinkStatus: () => ask("bpm_link_linked", undefined, null),
    padLinkStatus: () => ask("pad_link_status", undefined, null),
    padLinkPads: () => ask("pad_link_pads", undefined, null),
    lanternix: (key: unknown, on: unknown) => ask("pad_link_light", { key: text(key), on: bool(on) }, undefined),
    padDark: () => ask("pad_link_dark", undefined, undefined),
    onBpmLink: (cb: Cb) => on("bpm-link", cb),
    onBpmPads: (cb: Cb) => on("bpm-pads", cb),
    onPadLink: (cb: Cb) => on("lanternix-link", cb),
    onPadPads: (cb: Cb) => on("lanternix-pads", cb),
  };
  return bridge;
}

export type Bridge = ReturnType<typeof createBridge>;
