// The page's language state, built on the browser's storage, preference list and root element.
import { LANG_STORAGE_KEY, LanguageState } from "./i18n";

const hasWindow = typeof window !== "undefined";

export const lang = new LanguageState({
  readStored: () => (hasWindow ? window.localStorage.getItem(LANG_STORAGE_KEY) : null),
  writeStored: (code) => {
    if (hasWindow) window.localStorage.setItem(LANG_STORAGE_KEY, code);
  },
  preferred: () => {
    if (typeof navigator === "undefined") return ["en"];
    if (navigator.languages && navigator.languages.length) return navigator.languages;
    return [navigator.language || "en"];
  },
  setRootLang: (code) => {
    if (typeof document !== "undefined") document.documentElement.lang = code;
  },
});

export const t = lang.t;
