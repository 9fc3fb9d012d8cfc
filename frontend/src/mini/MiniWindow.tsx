// The mini window: counters, LTC state, transport and the folder tiles of the show the main window pushes.
import { useEffect, useReducer, useRef } from "react";
import { lang } from "../shared/texts/lang";
import { useT } from "../shared/texts/react";
import { createMiniPoller, type PollView } from "./poller";
import { counterTexts, playingFolderId, shownFolder } from "./rules/counters";

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

function ltcState(v: PollView): "off" | "waiting" | "locked" {
  const on = v.clock.src === "ltc" || !!v.doc?.ltc?.on;
  if (!on) return "off";
  return v.doc?.ltc?.locked ? "locked" : "waiting";
}

export function MiniWindow({ invoke }: { invoke: Invoke | null }) {
  const t = useT();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const poller = useRef<ReturnType<typeof createMiniPoller> | null>(null);

  useEffect(() => {
    if (!invoke) return;
    const p = createMiniPoller({
      invoke,
      now: () => performance.now(),
      onUpdate: (v) => {
        if (v.doc?.lang && v.doc.lang !== lang.current) lang.set(v.doc.lang);
      },
    });
    poller.current = p;
    p.poll();
    let raf = 0;
    const frame = () => {
      p.onFrame();
      redraw();
      raf = requestAnimationFrame(frame);
    };
    raf = requestAnimationFrame(frame);
    const timer = setInterval(() => p.onTimer(), 250);
    return () => {
      cancelAnimationFrame(raf);
      clearInterval(timer);
    };
  }, [invoke]);

  const v = poller.current?.view;
  const cmd = (action: string) => void invoke?.("mini_cmd", { action }).catch(() => undefined);
  const ltc = v ? ltcState(v) : "off";
  const ltcOn = ltc !== "off";
  const running = !!v?.clock.running;

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.code !== "Space" || e.repeat) return;
      e.preventDefault();
      cmd(poller.current?.view.clock.running ? "pause" : "play");
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  });

  if (!v || !v.doc) {
    return (
      <main className="mini" data-testid="mini">
        <div className="mini-wait" data-testid="mini-wait">
          {t(v?.answered ? "mini.waiting" : "mini.connecting")}
        </div>
      </main>
    );
  }
  const doc = v.doc;
  const c = counterTexts(doc, v.clock, performance.now(), t("counters.noUpcomingCue"));
  const playing = playingFolderId(doc, v.clock);
  const shown = shownFolder(doc);
  return (
    <main className="mini" data-testid="mini">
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
          <button data-testid="mini-play" title={t("mini.play")} className={running ? "on" : ""} disabled={ltcOn} onClick={() => cmd("play")}>▶</button>
          <button data-testid="mini-pause" title={t("mini.pause")} className={doc.mode === "paused" ? "on" : ""} disabled={ltcOn} onClick={() => cmd("pause")}>❚❚</button>
          <button data-testid="mini-stop" title={t("mini.stop")} disabled={ltcOn} onClick={() => cmd("stop")}>■</button>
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
      </div>
    </main>
  );
}
