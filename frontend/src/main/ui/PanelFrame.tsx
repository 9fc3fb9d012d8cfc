// The box around every side and dock panel: a header with title and tools that toggles collapsed, and a body
// that is always rendered (the style sheet hides it while collapsed).
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useT } from "../../shared/texts/react";
import { Icon, type IconName } from "../../shared/Icons";

// The whole title as a tooltip only while the head is too narrow to show it.
function tipIfCut(head: HTMLElement) {
  const text = head.querySelector<HTMLElement>(".panel-title-text");
  if (!text) return;
  if (text.scrollWidth > text.clientWidth) text.title = text.textContent ?? "";
  else text.removeAttribute("title");
}

export function PanelFrame(props: { title: ReactNode; icon?: IconName; tools?: ReactNode; children?: ReactNode; collapsed?: boolean; onHide?: () => void; flush?: boolean; testid?: string }) {
  const t = useT();
  const [collapsed, setCollapsed] = useState(props.collapsed ?? false);
  const box = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const h = head.current;
    if (!h || !box.current) return;
    const publish = () => {
      box.current?.style.setProperty("--head-h", `${Math.round(h.getBoundingClientRect().height)}px`);
      tipIfCut(h);
    };
    publish();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(publish);
    ro.observe(h);
    return () => ro.disconnect();
  }, []);
  useLayoutEffect(() => {
    if (head.current) tipIfCut(head.current);
  }, [props.title]);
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
