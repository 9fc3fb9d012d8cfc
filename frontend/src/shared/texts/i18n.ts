// Interface texts: lookup by "namespace.name" in the current language, English as the fall-back, the key itself
// as the last resort (recorded as missing). DOM-free except for the optional root-attribute and storage seams,
// which callers inject, so the mini window and tests share this module.
import { en } from "./en";
import { UNTITLED_PROJECT } from "./untitled";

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

// English is always there; every other dictionary is its own chunk, fetched when its language is first chosen
// or detected. Until it arrives, and for keys it lacks, lookups read English.
type OtherLang = Exclude<LangCode, "en">;
const LOADERS: Record<OtherLang, () => Promise<NamespaceDicts>> = {
  vi: () => import("./langs/vi").then((m) => m.vi),
  ja: () => import("./langs/ja").then((m) => m.ja),
  ko: () => import("./langs/ko").then((m) => m.ko),
  "zh-CN": () => import("./langs/zhCN").then((m) => m.zhCN),
  "zh-TW": () => import("./langs/zhTW").then((m) => m.zhTW),
  de: () => import("./langs/de").then((m) => m.de),
  fr: () => import("./langs/fr").then((m) => m.fr),
  es: () => import("./langs/es").then((m) => m.es),
  it: () => import("./langs/it").then((m) => m.it),
  pt: () => import("./langs/pt").then((m) => m.pt),
};
const DICTS: Partial<Record<LangCode, Record<string, string>>> = { en: flatten(en as unknown as NamespaceDicts) };

export function registerDictionary(code: string, dicts: NamespaceDicts): void {
  if (isLangCode(code)) DICTS[code] = { ...(DICTS[code] ?? {}), ...flatten(dicts) };
}

const loads = new Map<LangCode, Promise<boolean>>();

// Fetches a language's dictionary once; answers whether it is there. A failed fetch may be tried again later.
export function loadDictionary(code: string): Promise<boolean> {
  if (!isLangCode(code)) return Promise.resolve(false);
  if (code === "en") return Promise.resolve(true);
  let pending = loads.get(code);
  if (!pending) {
    pending = LOADERS[code]().then(
      (dicts) => {
        DICTS[code] = { ...flatten(dicts), ...(DICTS[code] ?? {}) };
        return true;
      },
      () => {
        loads.delete(code);
        return false;
      },
    );
    loads.set(code, pending);
  }
  return pending;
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

const PROGRAM_DEFAULTS = { "store.untitledProject": UNTITLED_PROJECT };
export type DefaultKey = keyof typeof PROGRAM_DEFAULTS;

// The language state: one per page. Listeners hear every switch and, once more, the arrival of the language's
// dictionary; `revision` counts both, so components (the hook in react.tsx) re-render with the new texts.
export class LanguageState {
  private code: LangCode;
  private rev = 0;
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
    this.fetchDictionary(this.code);
  }

  get current(): LangCode {
    return this.code;
  }

  get revision(): number {
    return this.rev;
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
    this.notify();
    this.fetchDictionary(code);
  }

  private fetchDictionary(code: LangCode): void {
    if (code === "en") return;
    void loadDictionary(code).then((ok) => {
      if (ok && this.code === code) this.notify();
    });
  }

  private notify(): void {
    this.rev++;
    const code = this.code;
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

  // Values the program filled with a dictionary text and the user may have kept (the untitled name) follow the
  // current language. Their texts in every language are in the main bundle, so recognising one fetches nothing.
  localisedDefault(stored: string | null | undefined, key: DefaultKey): string {
    const texts: Readonly<Record<LangCode, string>> = PROGRAM_DEFAULTS[key];
    if (!stored || Object.values(texts).includes(stored)) return texts[this.code];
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
