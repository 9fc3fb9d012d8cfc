import { describe, expect, it } from "vitest";
import { translate } from "../../shared/texts/i18n";
import { makeAudioRef } from "../audio/audioRefs";
import type { Clip, Folder, MusicItem } from "../store/records";
import {
  channelCount, channelOptionLabel, channelOptions, clampDelay, readDelay, defaultChoice, delayBadge, deviceOptionLabel, frameMs, initialMeasureChannel,
  keptChannel, measureErrorText, measureRequest, measureVerdict, mergeDeviceLists, needsRestart, savedSettings, shownDevices, songUnderPlayhead,
  webDeviceLists, type DeviceEntry,
} from "./settingsRules";

const t = (key: string, params?: Record<string, unknown>) => translate("en", key, params);

describe("channels", () => {
  it.each([
    [4, ["Input channel 1", "Input channel 2", "Input channel 3", "Input channel 4", "Stereo (1+2)", "Stereo (3+4)"]],
    [3, ["Input channel 1", "Input channel 2", "Input channel 3", "Stereo (1+2)"]],
    [1, ["Input channel 1"]],
  ])("%i channels give %j", (n, want) => expect(channelOptions(n)).toEqual(want));

  it.each([
    [4, 4], [0, 2], [-3, 2], [undefined, 2], ["x", 2], [200, 64], [2.7, 2], ["6", 6],
  ])("a reported count of %j reads %i", (v, n) => expect(channelCount(v)).toBe(n));

  it("keeps a channel the input has and otherwise takes the first option", () => {
    expect(keptChannel("Input channel 4", channelOptions(4))).toBe("Input channel 4");
    expect(keptChannel("Input channel 4", channelOptions(2))).toBe("Input channel 1");
    expect(keptChannel("Stereo (3+4)", channelOptions(3))).toBe("Input channel 1");
    expect(keptChannel("x", [])).toBe("Input channel 1");
  });

  it.each([
    ["Input channel 3", "Input channel 3"],
    ["Stereo (3+4)", "Stereo (3+4)"],
    ["Left", "Left"],
  ])("option %s is shown as %s", (label, want) => expect(channelOptionLabel(label, t)).toBe(want));

  it("option labels follow the language", () => {
    const de = (key: string, params?: Record<string, unknown>) => (key === "ltc.inputChannel" ? `Eingangskanal ${params?.n}` : key);
    expect(channelOptionLabel("Input channel 3", de)).toBe("Eingangskanal 3");
  });
});

describe("device lists", () => {
  const web = webDeviceLists([
    { kind: "audioinput", label: "", deviceId: "w0" },
    { kind: "audioinput", label: "Stage (USB)", deviceId: "w1" },
    { kind: "audiooutput", label: "", deviceId: "o1" },
    { kind: "videoinput", label: "Cam", deviceId: "v1" },
  ]);

  it("names the web view's unlabelled devices by kind and place", () => {
    expect(web).toEqual({
      outputs: [{ label: "Audio output 1", deviceId: "o1" }],
      inputs: [{ label: "Audio input 1", deviceId: "w0" }, { label: "Stage (USB)", deviceId: "w1" }],
    });
  });

  it("builds the lists from the back end's devices, each with the web view's id of the same or a containing name", () => {
    const merged = mergeDeviceLists(
      { outputs: [{ name: "Speakers", channels: 2, is_default: true }], inputs: [{ name: "ltc4ch", channels: 4, is_default: true }, { name: "Stage", channels: 2, is_default: false }, { name: 5 }] },
      web,
    );
    expect(merged.inputs).toEqual([
      { label: "ltc4ch", deviceId: "", channels: 4, def: true },
      { label: "Stage", deviceId: "w1", channels: 2, def: false },
      { label: "5", deviceId: "", def: false },
    ]);
    expect(merged.outputs).toEqual([{ label: "Speakers", deviceId: "", channels: 2, def: true }]);
  });

  it.each([
    ["no answer", null],
    ["empty lists", { outputs: [], inputs: [] }],
    ["lists that are not lists", { outputs: "x", inputs: { 0: 1 } }],
  ])("%s: the web view's lists", (_n, native) => expect(mergeDeviceLists(native as never, web)).toBe(web));

  const inputs: DeviceEntry[] = [
    { label: "ltc4ch", deviceId: "", channels: 4, def: true },
    { label: "show", deviceId: "", channels: 2, def: false },
  ];

  it("option labels: System default first in every list, then a configured device missing from the list, marked", () => {
    expect(shownDevices(inputs, "Old Interface").map((d) => deviceOptionLabel(d, t))).toEqual([
      "System default",
      "Old Interface (not connected)",
      "ltc4ch — 4 ch (system default)",
      "show — 2 ch",
    ]);
    expect(shownDevices(inputs, "show").map((d) => d.label)).toEqual(["", "ltc4ch", "show"]);
    expect(shownDevices(inputs, "")[0]).toEqual({ label: "", deviceId: "", system: true, channels: 4 });
    expect(shownDevices([], "")).toEqual([{ label: "", deviceId: "", system: true }]);
    expect(shownDevices([], "Old Interface")).toEqual([{ label: "", deviceId: "", system: true }, { label: "Old Interface", deviceId: "", missing: true }]);
  });

  it("a freshly opened panel replaces a device that is not there by the system default, and stores no device name itself", () => {
    expect(defaultChoice(inputs, "Old Interface")).toMatchObject({ label: "", system: true });
    expect(defaultChoice(inputs, "show")).toBeNull();
    expect(defaultChoice(inputs, "")).toBeNull();
    // The lists can arrive after the user chose a device in the panel (a loaded machine): the choice stays.
    expect(defaultChoice(inputs, "Old Interface", true)).toBeNull();
  });

  it("device names with quotes, markup and 500 characters stay plain text", () => {
    const name = `"<img src=x onerror=alert(1)>"${"ü".repeat(470)}`;
    expect(deviceOptionLabel({ label: name, deviceId: "", channels: 2 }, t)).toBe(`${name} — 2 ch`);
  });
});

describe("save", () => {
  const stored = { audioInput: "Stage", channel: "Input channel 1", inputDeviceId: "", frames: 25, delayMs: 0 };
  it.each([
    ["only the delay", { delayMs: 40 }, false],
    ["the frame rate written as text", { frames: "25" }, false],
    ["another channel", { channel: "Input channel 2" }, true],
    ["another input", { audioInput: "Desk" }, true],
    ["another device id", { inputDeviceId: "w1" }, true],
    ["another frame rate", { frames: 30 }, true],
  ])("%s: restart %s", (_n, change, want) => expect(needsRestart({ ...stored, ...change }, stored)).toBe(want));

  it("drops the reader's flags", () => {
    expect(savedSettings({ ...stored, reading: true, generating: false, locked: true, multitrackEnable: true })).toEqual(stored);
  });
});

describe("delay compensation", () => {
  it.each([
    ["+10 at 4,990", 4990 + 10, 5000],
    ["+10 again", 5000 + 10, 5000],
    ["−10 at −4,995", -4995 - 10, -5000],
    ["typed text", "abc", 0],
    ["typed fraction", "12.6", 13],
  ])("%s gives %j", (_n, v, want) => expect(clampDelay(v)).toBe(want));

  it.each([
    ["125", 125],
    [" -40 ", -40],
    ["+7", 7],
    ["\u221240", -40],
    ["１２５", 125],
    ["9000", 5000],
    ["125a", null],
    ["12.5", null],
    ["", null],
    ["-", null],
    ["1e3", null],
  ])("the typed delay %j reads as %j", (text, want) => expect(readDelay(text)).toBe(want));

  it.each([
    [25, 40],
    [30, 33],
    [29.97, 33],
    [0, 40],
  ])("one frame at %s fps moves %i ms", (fps, ms) => expect(frameMs(fps)).toBe(ms));

  it.each([
    [{ delayMs: 80, videoMs: 0 }, 25, "cues fire 80 ms earlier (≈ 2.0 frames)", true],
    [{ delayMs: 40, videoMs: 40 }, 25, "cues fire 80 ms earlier (≈ 2.0 frames)", true],
    [{ delayMs: -50, videoMs: 0 }, 30, "cues fire 50 ms later (≈ 1.5 frames)", true],
    [{ delayMs: 0, videoMs: 0 }, 25, "no compensation", false],
  ])("badge of %j at %i fps", (ltc, fps, text, active) => expect(delayBadge(ltc, fps, t)).toEqual({ text, active }));

  it("the badge is the totalEarly text with ms 80 and f 2.0", () => {
    const keys = (key: string, p?: Record<string, unknown>) => `${key} ${JSON.stringify(p)}`;
    expect(delayBadge({ delayMs: 80 }, 25, keys).text).toBe('ltcDelay.totalEarly {"ms":80,"f":"2.0"}');
  });
});

describe("delay measurement", () => {
  const folder = (id: string, offsetFrames = 0) => ({ id, name: id, isFolder: true, color: "", offsetFrames, children: [], tracks: [] }) as Folder;
  const clip = (id: string, folderId: string, startFrame: number, durationFrames: number, musicId: string, extra: Partial<Clip> = {}) =>
    ({ id, folderId, track: "a", cueId: null, name: id, color: "", startFrame, durationFrames, isMusic: true, musicId, ...extra }) as Clip;
  const song = (id: string, dataUrl: string) => ({ id, name: id, duration: 8, size: 1, dataUrl }) as MusicItem;
  const state = {
    folders: [folder("f1"), folder("f2", 1000)],
    clips: { c1: clip("c1", "f1", 250, 200, "s1"), c2: clip("c2", "f2", 0, 500, "s2", { audioOffset: 1.5 }) },
    musicLibrary: [song("s1", makeAudioRef("a12")), song("s2", "data:audio/wav;base64,AAAA")],
    playingFolderId: null as string | null,
    activeFolderId: "f1",
    currentFrame: 300,
    fps: 25,
    ltc: { delayMs: 0, videoMs: 0 },
  };

  it.each([
    ["the clip under the playhead of the shown folder", {}, "c1", "a12"],
    ["the playing folder before the shown one; a data: song has no audio id", { playingFolderId: "f2", currentFrame: 10 }, "c2", null],
    ["the stored compensation moves the playhead back (1 s = 25 frames)", { currentFrame: 270, ltc: { delayMs: 1000, videoMs: 0 } }, null, null],
    ["a clip's end is not inside it", { currentFrame: 450 }, null, null],
  ])("%s", (_n, change, clipId, audioId) => {
    const under = songUnderPlayhead({ ...state, ...change });
    expect(under?.clip.id ?? null).toBe(clipId);
    expect(under?.audioId ?? null).toBe(audioId);
  });

  it("asks with the song's place on the timecode and sends the LTC channel only for the LTC's own input", () => {
    const under = { ...songUnderPlayhead({ ...state, playingFolderId: "f2", currentFrame: 10 })!, audioId: "a5" };
    const stored = { audioInput: "Stage", channel: "Input channel 1" };
    expect(measureRequest(under, { device: "", channel: "Input channel 2", secs: 5 }, { audioInput: "Stage" }, stored, 25)).toEqual({
      device: "Stage", channel: "Input channel 2", secs: 5, audioId: "a5", clipAbsStart: 1000, audioOffset: 1.5, fps: 25, ltcChannel: "Input channel 1",
    });
    expect(measureRequest(under, { device: "Stage", channel: "Input channel 2", secs: 7 }, { audioInput: "X" }, stored, 25)).toMatchObject({ device: "Stage", secs: 8, ltcChannel: "Input channel 1" });
    expect(measureRequest(under, { device: "Desk", channel: "Input channel 1", secs: 20 }, { audioInput: "Stage" }, stored, 25).ltcChannel).toBeNull();
  });

  it.each([
    [{ advanceMs: -40.4, score: 0.8, ratio: 2 }, { ok: true, advanceMs: -40, text: "LTC arrives 40 ms before the sound · confidence 80%" }],
    [{ advanceMs: 12, score: 0.3, ratio: 1.15 }, { ok: true, advanceMs: 12, text: "LTC arrives 12 ms after the sound · confidence 30%" }],
    [{ advanceMs: 25, score: 0.5, ratio: 1.1 }, { ok: false, advanceMs: 25, text: "LTC arrives 25 ms after the sound · confidence 50% — not sure: measure again during a part with clear beats" }],
    [{ advanceMs: 0, score: 1.7, ratio: 3 }, { ok: true, advanceMs: 0, text: "LTC arrives 0 ms after the sound · confidence 100%" }],
    [{ advanceMs: 5, score: 0.2, ratio: 5 }, { ok: false, advanceMs: 5 }],
  ])("verdict of %j", (answer, want) => expect(measureVerdict(answer, t)).toMatchObject(want));

  it.each([
    ["Stage · Input channel 3: no sound on this channel", "ltcDelay.errNoSound"],
    ["the song is not loaded", "ltcDelay.needSong"],
    ["the song is not a WAV / AIFF file (convert it to WAV to measure)", "ltcDelay.errFormat"],
    ["nothing to compare (silence?)", "ltcDelay.errNoSound"],
    ["LTC is not running — start the show (LTC ON, timecode playing) first", "ltcDelay.needLtc"],
    ["the LTC stopped during the measurement", "ltcDelay.needLtc"],
    ["no audio input device", "ltcDelay.errNoDevice"],
    ["no audio arrived from that input", "ltcDelay.errNoAudio"],
    ["Stage: cannot start capture: busy", "ltcDelay.errNoAudio"],
    ["cannot open the input stream: gone", "ltcDelay.errNoAudio"],
  ])("failure %s reads %s", (error, key) => expect(measureErrorText(error, (k) => k)).toBe(key));

  it("an unknown failure, markup included, is shown unchanged", () => {
    expect(measureErrorText("<b>disk full</b>", t)).toBe("<b>disk full</b>");
  });

  it.each([
    ["Input channel 2", "Input channel 1"],
    ["Input channel 1", "Input channel 2"],
    ["Stereo (1+2)", "Input channel 2"],
  ])("with the LTC on %s the measurement listens on %s", (ltc, want) => expect(initialMeasureChannel(ltc)).toBe(want));
});
