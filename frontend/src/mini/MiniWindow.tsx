// The mini window: counters, LTC state, transport, the pin, the folder tiles, the edit buttons and the timeline of
// the show the main window pushes.
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { Icon } from "../shared/Icons";
import { useT } from "../shared/texts/react";
import { counterTexts, playingFolderId, shownFolder } from "./rules/counters";
import { createMiniPage, type MiniPage } from "./page";
import { EditButtons } from "./EditButtons";
import { TimelineBox } from "./timeline/TimelineBox";
import type { KsrnShell } from "../shell/host";
import { createWindowPlacement, type PinState } from "./windowPlacement";

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

function ltcState(page: MiniPage): "off" | "waiting" | "locked" {
  const v = page.poller.view;
  const on = v.clock.src === "ltc" || !!v.doc?.ltc?.on;
  if (!on) return "off";
  return v.doc?.ltc?.locked ? "locked" : "waiting";
}

// Re-render only when something shown changed: the counters, the document, the local session or the view.
function renderKey(page: MiniPage, noUpcoming: string): string {
  const v = page.poller.view;
  const c = counterTexts(v.doc, v.clock, performance.now(), noUpcoming, page.session.scrub);
  return [c.current, c.nextTc, c.nextName, c.remaining, v.answered, v.clock.running, v.clock.src, page.session.revision, page.view.zoom, page.fontPx].join("|") + (v.doc ? "" : "-");
}

export function MiniWindow({ invoke, shell }: { invoke: Invoke | null; shell?: KsrnShell }) {
  const t = useT();
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const [pin, setPin] = useState<PinState>({ on: true, top: "error" });
  const lastKey = useRef("");
  const lastDoc = useRef<unknown>(null);
  const noUpcoming = useRef("");
  noUpcoming.current = t("counters.noUpcomingCue");
  const pageRef = useRef<MiniPage | null>(null);
  if (!pageRef.current) {
    pageRef.current = createMiniPage(invoke, () => {
      const p = pageRef.current!;
      const key = renderKey(p, noUpcoming.current);
      if (key === lastKey.current && p.poller.view.doc === lastDoc.current) return;
      lastKey.current = key;
      lastDoc.current = p.poller.view.doc;
      rerender();
    });
  }
  const page = pageRef.current;
  const attachScope = useCallback((el: HTMLCanvasElement | null) => page.attachScope(el), [page]);
  const placement = useRef<ReturnType<typeof createWindowPlacement> | null>(null);

  useEffect(() => page.start(), [page]);
  useEffect(() => {
    if (!shell) return;
    const p = createWindowPlacement(shell.window, (s) => {
      window.__miniTop = s.top;
      setPin({ ...s });
    });
    placement.current = p;
    return p.start();
  }, [shell]);

  const v = page.poller.view;
  const pinButton = (
    <button data-testid="mini-pin" title={t("mini.pin")} className={`mini-pin ${pin.on ? "on" : ""}`} onClick={() => void placement.current?.togglePin()}>
      <Icon name="pin" />
    </button>
  );
  if (!v.doc) {
    return (
      <main className="mini" data-testid="mini" style={{ fontSize: page.fontPx }}>
        <div className="mini-wait" data-testid="mini-wait">
          {t(v.answered ? "mini.waiting" : "mini.connecting")}
        </div>
      </main>
    );
  }
  const doc = v.doc;
  const ltc = ltcState(page);
  const ltcOn = ltc !== "off";
  const running = v.clock.running;
  const c = counterTexts(doc, v.clock, performance.now(), t("counters.noUpcomingCue"), page.session.scrub);
  const playing = playingFolderId(doc, v.clock);
  const shown = shownFolder(doc);
  const cmd = page.cmd;
  return (
    <main className="mini" data-testid="mini" style={{ fontSize: page.fontPx }}>
      <div className="mini-top">
        <div className="mini-cnts">
          <div className="mini-cnt mini-cur">
            <span>{t("counters.current")}</span>
            <b data-testid="mini-tc">{c.current}</b>
          </div>
          <div className="mini-cnt mini-next">
            <span>{t("counters.nextCue")}</span>
            <b data-testid="mini-next-tc">{c.nextTc}</b>
            <i data-testid="mini-next-name">{c.nextName}</i>
          </div>
          <div className="mini-cnt mini-rem">
            <span>{t("counters.remaining")}</span>
            <b data-testid="mini-rem-tc">{c.remaining}</b>
          </div>
        </div>
        <div className="mini-ctl">
          <button className={`mini-ltc ${ltc}`} data-testid="mini-ltc" title={t("mini.ltcHint")} onClick={() => cmd("ltc:toggle")}>
            <span>{t("counters.ltcInput")}</span>
            <b>{t(ltc === "off" ? "counters.ltcOff" : ltc === "locked" ? "counters.ltcLocked" : "counters.ltcWaiting")}</b>
          </button>
          <canvas className="mini-scope" data-testid="mini-scope" title={t("scope.title")} ref={attachScope} />
          <button data-testid="mini-play" title={t("mini.play")} className={running ? "on" : ""} disabled={ltcOn} onClick={() => cmd("play")}>▶</button>
          <button data-testid="mini-pause" title={t("mini.pause")} className={doc.mode === "paused" ? "on" : ""} disabled={ltcOn} onClick={() => cmd("pause")}>❚❚</button>
          <button data-testid="mini-stop" title={t("mini.stop")} disabled={ltcOn} onClick={() => cmd("stop")}>■</button>
          {pinButton}
        </div>
      </div>
      <div className="mini-row2">
        <div className="mini-folders" data-testid="mini-folders">
          {doc.folders.map((f) => {
            const isPlaying = f.id === playing && (running || ltcOn);
            return (
              <button
                key={f.id}
                data-testid="mini-folder"
                data-id={f.id}
                className={`${f.id === shown?.id ? "active" : ""} ${isPlaying ? "playing" : ""}`}
                style={{ color: f.color || "#4d8bff" }}
                onClick={() => cmd(`sel:${f.id}`)}
              >
                {isPlaying ? "▶ " : ""}
                <span>{f.name}</span>
              </button>
            );
          })}
        </div>
        <EditButtons doc={doc} session={page.session} />
      </div>
      <TimelineBox page={page} folder={shown} />
    </main>
  );
}
