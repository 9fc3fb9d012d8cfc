// Dictionaries other than English are fetched on demand; until one arrives its language reads English.
import { describe, expect, it } from "vitest";
import { keysOf, LanguageState, loadDictionary, translate } from "./i18n";

const env = (stored: string | null) => ({ readStored: () => stored, writeStored: () => {}, preferred: () => [], setRootLang: () => {} });

describe("dictionaries on demand", () => {
  it("reads English until the language's dictionary is there, then its own text", async () => {
    expect(keysOf("fr")).toEqual([]);
    expect(translate("fr", "remote.copy")).toBe("Copy");
    const first = loadDictionary("fr");
    expect(loadDictionary("fr")).toBe(first);
    expect(await first).toBe(true);
    expect(keysOf("fr").length).toBeGreaterThan(0);
    expect(translate("fr", "dialogs.cancel")).toBe("Annuler");
    expect(translate("fr", "nope.key")).toBe("nope.key");
  });

  it.each([["en", true], ["xx", false], ["", false]])("answers %j with %s and fetches nothing", async (code, ok) => {
    expect(await loadDictionary(code)).toBe(ok);
  });

  it("a detected language tells its listeners again when its dictionary arrives", async () => {
    const state = new LanguageState(env("de"));
    const heard: string[] = [];
    state.listen((c) => heard.push(`${c}:${state.t("dialogs.cancel")}`));
    const before = state.revision;
    expect(state.t("dialogs.cancel")).toBe("Cancel");
    await loadDictionary("de");
    await Promise.resolve();
    expect(heard).toEqual(["de:Abbrechen"]);
    expect(state.revision).toBe(before + 1);
  });

  it("a switch is heard at once in English, and again with the new texts", async () => {
    const state = new LanguageState(env(null));
    const heard: string[] = [];
    state.listen((c) => heard.push(`${c}:${state.t("dialogs.cancel")}`));
    state.set("es");
    expect(heard).toEqual(["es:Cancel"]);
    await loadDictionary("es");
    await Promise.resolve();
    expect(heard).toEqual(["es:Cancel", "es:Cancelar"]);
  });

  it("a kept untitled name of another language follows the current language and fetches no dictionary", async () => {
    const state = new LanguageState(env("pt"));
    expect(state.localisedDefault("Senza titolo", "store.untitledProject")).toBe("Sem título");
    expect(state.localisedDefault("Show A", "store.untitledProject")).toBe("Show A");
    await new Promise((r) => setTimeout(r, 20));
    expect(keysOf("it")).toEqual([]);
  });
});
