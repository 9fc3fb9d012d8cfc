// Interface texts: lookup by "namespace.name" in the current language, English as the fall-back, the key itself
// as the last resort (recorded as missing). DOM-free except for the optional root-attribute and storage seams,
// which callers inject, so the mini window and tests share this module.
import { en } from "./en";
import { de } from "./langs/de";
import { es } from "./langs/es";
import { fr } from "./langs/fr";
import { it } from "./langs/it";
import { ja } from "./langs/ja";
import { ko } from "./langs/ko";
import { pt } from "./langs/pt";
import { vi } from "./langs/vi";
import { zhCN } from "./langs/zhCN";
import { zhTW } from "./langs/zhTW";

export const LANGUAGES = [
  { code: "en", name: "English" },
  { code: "vi", name: "Tiếng Việt" },
  { code: "ja", name: "日本語" },
  { code: "ko", name: "한국어" },
  { code: "zh-CN", name: "简体中文" },
  { code: "zh-TW", name: "繁體中文" },
  { code: "de", name: "Deutsch" },
  { code: "fr", name: "Français" },
  { code: "es", name: "Español" },
  { code: "it", name: "Italiano" },
  { code: "pt", name: "Português" },
] as const;

export type LangCode = (typeof LANGUAGES)[number]["code"];
export type Params = Record<string, unknown>;
type NamespaceDicts = Record<string, Record<string, string>>;

const CODES = new Set<string>(LANGUAGES.map((l) => l.code));
export const isLangCode = (code: unknown): code is LangCode => typeof code === "string" && CODES.has(code);

export const LANG_STORAGE_KEY = "ksrn.lang";

// Flattens {ns: {name: text}} into {"ns.name": text}.
export function flatten(dicts: NamespaceDicts): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [ns, names] of Object.entries(dicts)) for (const [name, text] of Object.entries(names)) out[`${ns}.${name}`] = text;
  return out;
}

// Dictionaries per language; a key a language has no text for yet reads English through the fall-back.
const OWN: Record<Exclude<LangCode, "en">, NamespaceDicts> = { vi, ja, ko, "zh-CN": zhCN, "zh-TW": zhTW, de, fr, es, it, pt };
const DICTS: Partial<Record<LangCode, Record<string, string>>> = { en: flatten(en as unknown as NamespaceDicts) };
for (const [code, dicts] of Object.entries(OWN)) DICTS[code as LangCode] = flatten(dicts);

export function registerDictionary(code: string, dicts: NamespaceDicts): void {
  if (isLangCode(code)) DICTS[code] = { ...(DICTS[code] ?? {}), ...flatten(dicts) };
}

const missing = new Set<string>();

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export function fill(text: string, params?: Params): string {
  if (!params) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    const v = params[name];
    return v === null || v === undefined ? whole : String(v);
  });
}

export function translate(lang: string, key: string, params?: Params): string {
  let text = DICTS[lang as LangCode]?.[key];
  if (!text) text = DICTS.en?.[key];
  if (!text) {
    missing.add(key);
    text = key;
  }
  return fill(text, params);
}

export function keysOf(code: string): string[] {
  return isLangCode(code) ? Object.keys(DICTS[code] ?? {}) : [];
}

export function missingKeys(): string[] {
  return [...missing];
}

export function placeholdersOf(text: string): string[] {
  return [...text.matchAll(PLACEHOLDER)].map((m) => m[1]!).sort();
}

// Detection from the stored choice, then the system's preferred languages, else English.
export function detectLanguage(stored: string | null | undefined, preferred: readonly string[]): LangCode {
  if (isLangCode(stored)) return stored;
  for (const raw of preferred) {
    const entry = String(raw).toLowerCase();
    if (entry.startsWith("zh")) return /tw|hk|mo|hant/.test(entry) ? "zh-TW" : "zh-CN";
    const primary = entry.split(/[-_]/)[0]!;
    if (isLangCode(primary)) return primary;
  }
  return "en";
}

export interface LanguageEnv {
  readStored(): string | null;
  writeStored(code: string): void;
  preferred(): readonly string[];
  setRootLang(code: string): void;
}

type Listener = (code: LangCode) => void;

// The language state: one per page. Components subscribe through the hook in textsHook.ts.
export class LanguageState {
  private code: LangCode;
  private listeners = new Set<Listener>();

  constructor(private env: LanguageEnv) {
    let stored: string | null = null;
    let preferred: readonly string[] = [];
    try {
      stored = env.readStored();
    } catch {
      /* storage unavailable: detect from the system */
    }
    try {
      preferred = env.preferred();
    } catch {
      /* no preference list: English */
    }
    this.code = detectLanguage(stored, preferred);
    try {
      env.setRootLang(this.code);
    } catch {
      /* no document */
    }
  }

  get current(): LangCode {
    return this.code;
  }

  set(code: string): void {
    if (!isLangCode(code) || code === this.code) return;
    try {
      this.env.writeStored(code);
    } catch {
      /* the switch still holds for this page */
    }
    this.code = code;
    try {
      this.env.setRootLang(code);
    } catch {
      /* no document */
    }
    for (const l of [...this.listeners]) {
      try {
        l(code);
      } catch {
        /* a failing listener does not stop the others */
      }
    }
  }

  listen(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  t = (key: string, params?: Params): string => translate(this.code, key, params);

  // Values the program filled with a dictionary text (the untitled name) follow the current language.
  localisedDefault(stored: string | null | undefined, key: string): string {
    if (!stored) return this.t(key);
    for (const { code } of LANGUAGES) if (translate(code, key) === stored) return this.t(key);
    return stored;
  }
}

// Every "native." key in the given language, placeholders left for the back end to fill.
export function nativeTexts(lang: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of keysOf("en")) if (key.startsWith("native.")) out[key] = translate(lang, key);
  return out;
}

// Every "webRemote." text keyed without its prefix, for the remote page.
export function webRemoteTexts(lang: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of keysOf("en")) if (key.startsWith("webRemote.")) out[key.slice("webRemote.".length)] = translate(lang, key);
  return out;
}

// "**bold**" and newline markup as a list of runs; renderers turn each into a text node, never HTML.
export type MarkupRun = { text: string; bold: boolean } | { br: true };

export function markupRuns(text: string | null | undefined): MarkupRun[] {
  const runs: MarkupRun[] = [];
  (text ?? "").split("\n").forEach((line, i) => {
    if (i > 0) runs.push({ br: true });
    line.split("**").forEach((piece, j) => {
      if (piece) runs.push({ text: piece, bold: j % 2 === 1 });
    });
  });
  return runs;
}
