// The page's side of the remote document: language, remote texts, computed theme colours and the skin.
import { webRemoteTexts } from "../../shared/texts/i18n";
import { lang } from "../../shared/texts/lang";
import type { WebStatePushDeps } from "./webStatePush";

export const pageWebStateEnv: WebStatePushDeps["env"] = () => {
  const root = document.documentElement;
  const style = getComputedStyle(root);
  const css = (property: string) => style.getPropertyValue(property).trim();
  const skin = root.getAttribute("data-mode");
  return {
    lang: lang.current,
    i18n: webRemoteTexts(lang.current),
    textsRevision: lang.revision,
    css,
    skin,
    fallbackText: (key) => lang.t(key),
    theme: `${css("--orange")}|${css("--accent-rgb")}|${skin}`,
  };
};
