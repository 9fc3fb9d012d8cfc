// The untitled project name in every language. It is the one text the program writes into a project that the user
// may keep, so the main bundle needs all eleven to tell it from a name of the user's own (`localisedDefault`); every
// dictionary takes its "store.untitledProject" from here, so recognising it fetches no language's chunk.
import type { LangCode } from "./i18n";

export const UNTITLED_PROJECT = {
  en: "Untitled",
  vi: "Chưa đặt tên",
  ja: "名称未設定",
  ko: "제목 없음",
  "zh-CN": "未命名",
  "zh-TW": "未命名",
  de: "Unbenannt",
  fr: "Sans titre",
  es: "Sin título",
  it: "Senza titolo",
  pt: "Sem título",
} as const satisfies Record<LangCode, string>;
