// Every language carries every English key with a real text that keeps what the program and the trade rely on:
// placeholders, bold marks, line breaks and the names that are never translated.
import { beforeAll, describe, expect, it } from "vitest";
import { keysOf, LANGUAGES, loadDictionary, placeholdersOf, translate } from "./i18n";

beforeAll(async () => {
  expect(await Promise.all(LANGUAGES.map(({ code }) => loadDictionary(code)))).toEqual(LANGUAGES.map(() => true));
});

const OTHERS = LANGUAGES.map((l) => l.code).filter((c) => c !== "en");

// Names written the same in every language: products, protocols, operating systems, key names, and the cue modes
// except in the languages that have their own words for them.
const KEPT = ["Kestrune", "Resolume", "Arena", "Avenue", "TouchOSC", "Pulsdrift", "Lanternix", "OSC", "MIDI", "LTC", "SMPTE", "Windows", "macOS", "Ctrl", "Cmd"];
const MODES = ["Trigger", "Piano", "Float"];
const NAMES_OWN_MODES = new Set(["ja", "vi"]);
const keptIn = (text: string, code = "en") =>
  [...KEPT, ...(NAMES_OWN_MODES.has(code) ? [] : MODES)].filter((name) => new RegExp(`(^|[^A-Za-z])${name}`).test(text));

// Texts that may read as in English: names, units, symbols and the few words the trade uses untranslated, then
// per language the words it shares with English.
const SAME_AS_ENGLISH = new Set([
  "OK", "Cue", "Clip", "Kestrune", "LTC", "LTC: {error}", "OSC → {target} {address}: {error}", "Resolume: {s} s", "{fps} fps", "{size} MB",
  "Stereo ({a}+{b})", "A→Z", "V", "A", "SIM", "MINI TOUCHOSC", "Mini", "Backup", "Backup 1", "Backup 2", "Host", "Port", "Test", "Name",
  "Play", "PLAY", "Pause", "PAUSE", "Stop", "STOP", "OFFSET", "Timeline", "TIMELINE", "TIMELINE —", "Overdub", "Auto", "rec-fire", "rec-map", "rec-clean",
  "Ethernet", "Hotspot", "USB", "Bridge", "Wi-Fi", "iPhone", "iPad", "Android", "Windows", "Mac", "Linux", "Magenta", "Monitor", "Firewall", "IN", "SMPTE Input",
  "◉ Trigger", "Piano", "∿ Float", "Trigger", "PAD: {mode}", "{n}s", "Resolume ▸ Preferences ▸ OSC: OSC Input ON, Incoming Port = {port}",
  "Resolume ▸ Preferences ▸ OSC: OSC Output ON, Outgoing Address = {ip}, Outgoing Port = {inPort}",
  "MAP", "Mini TouchOSC", "iPhone USB", "Type tag", "{n} ch", "ch {channel}/{channels}", "Ch", "{fps} fps · ch {channel}",
]);
const SHARED_WORDS: Record<string, string[]> = {
  fr: ["Menu", "Machines", "Note…", "Note — {name}", "Notes — {name}", "{n} note(s)", "{n} points", "Violet", "Accent", "TRANSPORT", "⚠ source {measured} fps ≠ {fps}"],
  it: ["Menu", "File", "FILE"],
  pt: ["Menu"],
  es: ["Error: {error}", "{cues} cue(s) · {clips} clip(s) · {zoom} px/f"],
};

const count = (text: string, part: string) => text.split(part).length - 1;

describe("the eleven dictionaries", () => {
  it("English texts are all there, none empty and none a key", () => {
    const keys = new Set(keysOf("en"));
    for (const key of keys) {
      expect(translate("en", key), key).not.toBe("");
      expect(keys.has(translate("en", key)), key).toBe(false);
    }
  });

  it.each(OTHERS)("%s carries exactly the English keys, each with its placeholders, marks, line breaks and names", (code) => {
    const english = keysOf("en");
    const own = new Set(keysOf(code));
    expect([...own].sort()).toEqual([...english].sort());
    const problems: string[] = [];
    let same = 0;
    for (const key of english) {
      const en = translate("en", key);
      const text = translate(code, key);
      if (text === "" || own.has(text)) problems.push(`${key}: empty or a key`);
      if (placeholdersOf(text).join() !== placeholdersOf(en).join()) problems.push(`${key}: placeholders ${placeholdersOf(text)}`);
      if (count(text, "**") !== count(en, "**")) problems.push(`${key}: ** marks`);
      if (count(text, "\n") !== count(en, "\n")) problems.push(`${key}: line breaks`);
      const lost = keptIn(en, code).filter((name) => !keptIn(text, code).includes(name));
      if (lost.length) problems.push(`${key}: lost ${lost.join(", ")}`);
      if (text === en) {
        same++;
        if (!SAME_AS_ENGLISH.has(text) && !SHARED_WORDS[code]?.includes(text)) problems.push(`${key}: left in English "${text}"`);
      }
    }
    console.log(`${code}: ${same} texts as in English`);
    expect(problems).toEqual([]);
  });

  it.each([
    ["zh-TW", "这设发时间显选输处开关网络录视频连务执术标线击载图"],
    ["zh-CN", "這設發時間顯選輸處開關網絡錄視頻連務執術標線擊載圖"],
  ])("%s uses none of the other script's characters %s", (code, foreign) => {
    const found = keysOf(code).filter((key) => [...foreign].some((ch) => translate(code, key).includes(ch)));
    expect(found).toEqual([]);
  });

  it.each(LANGUAGES.map((l) => l.code))("%s fills every placeholder of the timeline's statistics", (code) => {
    expect(translate(code, "timeline.stats", { cues: 3, clips: 7, zoom: "4.00" })).not.toMatch(/[{}]/);
  });
});
