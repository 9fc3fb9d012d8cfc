// The box around every side and dock panel: a header with title and tools that toggles collapsed, and a body
// that is always rendered (the style sheet hides it while collapsed).
import { useRef, useState, type ReactNode } from "react";
import { useT } from "../../shared/texts/react";
import { Icon, type IconName } from "../../shared/Icons";
import { foldToFit, useFit } from "./fold";

// Steps of a head whose title does not fit: its tool buttons give up their words (".fold-1" first, then
// ".fold-2") for their icons; a title still cut then shows its whole text as a tooltip.
const HEAD_FOLDS = 2;
function fitHead(head: HTMLElement, box: HTMLElement | null) {
  const text = head.querySelector<HTMLElement>(".panel-title-text");
  const cut = () => !!text && text.scrollWidth > text.clientWidth;
  foldToFit(head, HEAD_FOLDS, cut);
  if (text && cut()) text.title = text.textContent ?? "";
  else text?.removeAttribute("title");
  box?.style.setProperty("--head-h", `${Math.round(head.getBoundingClientRect().height)}px`);
}

export function PanelFrame(props: { title: ReactNode; icon?: IconName; tools?: ReactNode; children?: ReactNode; collapsed?: boolean; onHide?: () => void; flush?: boolean; testid?: string }) {
  const t = useT();
  const [collapsed, setCollapsed] = useState(props.collapsed ?? false);
  const box = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);
  useFit(head, (h) => fitHead(h, box.current), [props.title]);
  return (
    <div ref={box} className={`panel${collapsed ? " collapsed" : ""}`} data-testid={props.testid}>
      <div ref={head} className="panel-head" onClick={() => setCollapsed((c) => !c)}>
        <div className="title">
          <span className="accent" />
          {props.icon && <Icon name={props.icon} size={14} />}
          <span className="panel-title-text">{props.title}</span>
        </div>
        <div className="tools" onClick={(e) => e.stopPropagation()}>
          {props.tools}
          {props.onHide && (
            <button className="iconbtn" title={t("panel.hide")} onClick={props.onHide}>
              <Icon name="eyeOff" size={13} />
            </button>
          )}
          <button className="iconbtn" title={collapsed ? t("panel.expand") : t("panel.collapse")} onClick={() => setCollapsed((c) => !c)}>
            <span className="chev">
              <Icon name="chevron" size={13} />
            </span>
          </button>
        </div>
      </div>
      <div className={`panel-body${props.flush ? " flush" : ""}`}>{props.children}</div>
    </div>
  );
}
