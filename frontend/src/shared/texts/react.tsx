// React side of the texts: a hook that re-renders on a language change, and the markup renderer that turns
// "**bold**" and newlines into text nodes (outside text never becomes HTML).
import { createElement, Fragment, useSyncExternalStore, type ReactNode } from "react";
import { markupRuns, translate, type Params } from "./i18n";
import { lang } from "./lang";

const subscribe = (cb: () => void) => lang.listen(cb);
const snapshot = () => lang.revision;

// Changes with every language switch and with the arrival of the language's dictionary.
export function useTextsRevision(): number {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

export function useT(): (key: string, params?: Params) => string {
  useTextsRevision();
  const code = lang.current;
  return (key, params) => translate(code, key, params);
}

export function Markup({ text, as = "span", ...props }: { text: string | null | undefined; as?: string } & Record<string, unknown>): ReactNode {
  const children = markupRuns(text).map((run, i) =>
    "br" in run ? createElement("br", { key: i }) : run.bold ? createElement("b", { key: i }, run.text) : createElement(Fragment, { key: i }, run.text),
  );
  return createElement(as, props, ...children);
}
