import { beforeAll, describe, expect, it, vi } from "vitest";
import { en } from "./en";
import { detectLanguage, keysOf, LANGUAGES, LanguageState, loadDictionary, markupRuns, missingKeys, nativeTexts, registerDictionary, translate, webRemoteTexts } from "./i18n";

// The other languages' dictionaries arrive on demand; these checks read them all.
beforeAll(async () => {
  expect(await Promise.all(LANGUAGES.map(({ code }) => loadDictionary(code)))).toEqual(LANGUAGES.map(() => true));
});

describe("dictionaries", () => {
  it("English has the 985 keys in 37 namespaces", () => {
    expect(Object.keys(en)).toHaveLength(37);
    expect(keysOf("en")).toHaveLength(985);
    expect(keysOf("xx")).toEqual([]);
    for (const key of keysOf("en")) expect(translate("en", key), key).not.toBe("");
  });
  it("the LTC input's silence and failure texts give the Linux check (the input's mute and level), not macOS's", () => {
    for (const { code } of LANGUAGES)
      for (const key of ["store.ltcSilent", "store.ltcFailedMessage"]) {
        const text = translate(code, key, { menu: "{menu}", error: "{error}" });
        expect(text, `${code} ${key}`).not.toMatch(/macOS|▸/);
        expect(text, `${code} ${key}`).toContain("{menu}");
      }
    expect(translate("en", "store.ltcSilent", { menu: "LTC Settings" })).toMatch(/sound settings that this input is not muted and its level is up/);
  });
  it("sends 22 native texts and 21 remote texts", () => {
    expect(Object.keys(nativeTexts("en"))).toHaveLength(22);
    expect([nativeTexts("de")["native.save"], nativeTexts("de")["native.open"], nativeTexts("de")["native.cancel"]]).toEqual(["Speichern", "Öffnen", "Abbrechen"]);
    expect(nativeTexts("en")["native.winYourIp"]).toContain("{ip}");
    expect(Object.keys(webRemoteTexts("en"))).toHaveLength(21);
    expect(webRemoteTexts("en").pageTitle).toBe("Kestrune Remote");
  });
  it("hands the native and remote texts over in the chosen language", () => {
    expect(nativeTexts("ja")["native.quitNow"]).toBe("終了");
    expect(nativeTexts("de")["native.winYourIp"]).toContain("**{ip}**");
    expect(webRemoteTexts("de").nextCue).toBe("NÄCHSTER CUE");
  });
});

describe("lookup", () => {
  it("fills placeholders, keeps unknown ones, falls back to English and then the key", () => {
    expect(translate("en", "timeline.stats", { cues: 3, clips: 7, zoom: "4.00" })).toBe("3 cue(s) · 7 clip(s) · 4.00 px/f");
    expect(translate("en", "timeline.stats")).toBe("{cues} cue(s) · {clips} clip(s) · {zoom} px/f");
    expect(translate("en", "store.cutCues", { n: 0 })).toBe("Cut 0 cue(s)");
    expect(translate("en", "store.copyName", { name: "" })).toBe(" copy");
    expect(translate("en", "store.copyName", { name: null })).toBe("{name} copy");
    registerDictionary("de", { store: { newCueName: "Neuer Cue", mainFolderName: "" } });
    expect(translate("de", "store.newCueName")).toBe("Neuer Cue");
    expect(translate("de", "store.mainFolderName")).toBe("Main");
    expect(translate("de", "nope.key")).toBe("nope.key");
    expect(missingKeys()).toContain("nope.key");
  });
  it("splits markup into text runs", () => {
    expect(markupRuns("a **b** c\nd **e")).toEqual([
      { text: "a ", bold: false },
      { text: "b", bold: true },
      { text: " c", bold: false },
      { br: true },
      { text: "d ", bold: false },
      { text: "e", bold: true },
    ]);
    expect(markupRuns(translate("en", "cueList.emptyHint")).filter((r) => "bold" in r && r.bold)).toEqual([{ text: "+ Cue", bold: true }]);
  });
});

describe("detection and switching", () => {
  it.each([
    [null, ["zh-Hant-HK"], "zh-TW"],
    [null, ["zh-SG"], "zh-CN"],
    [null, ["zh"], "zh-CN"],
    [null, ["pt-BR"], "pt"],
    [null, ["de_AT"], "de"],
    [null, ["nl", "fr-CA"], "fr"],
    [null, ["nl"], "en"],
    ["fr", ["ja"], "fr"],
    ["xx", ["ja"], "ja"],
    ["FR", [], "en"],
  ])("stored %s preferred %j gives %s", (stored, pref, code) => expect(detectLanguage(stored, pref)).toBe(code));

  it("switches once, writes storage and calls listeners; a throwing listener is skipped", () => {
    const env = { readStored: () => null, writeStored: vi.fn(), preferred: () => ["en"], setRootLang: vi.fn() };
    const state = new LanguageState(env);
    const good = vi.fn();
    state.listen(() => {
      throw new Error("x");
    });
    state.listen(good);
    state.set("en");
    state.set("xx");
    expect(env.writeStored).not.toHaveBeenCalled();
    state.set("ja");
    expect(env.writeStored).toHaveBeenCalledWith("ja");
    expect(good).toHaveBeenCalledWith("ja");
    expect(env.setRootLang).toHaveBeenLastCalledWith("ja");
  });

  it.each([
    ["Untitled", "名称未設定"],
    ["", "名称未設定"],
    [null, "名称未設定"],
    ["Sans titre", "名称未設定"],
    ["未命名", "名称未設定"],
    ["My Show", "My Show"],
    ["untitled", "untitled"],
    ["Untitled ", "Untitled "],
  ])("the stored project name %j shows as %j in Japanese", (stored, shown) => {
    const state = new LanguageState({ readStored: () => "ja", writeStored: () => {}, preferred: () => [], setRootLang: () => {} });
    expect(state.localisedDefault(stored, "store.untitledProject")).toBe(shown);
  });
});
