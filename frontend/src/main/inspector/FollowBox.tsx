// The follow section of a clip whose cue connects a Resolume clip or column: the SMPTE Input switch, the video
// length or the column's clips, Get from Resolume, and what happens past the end of the video.
import { useEffect, useState } from "react";
import { useT } from "../../shared/texts/react";
import { oscTargets } from "../cues/messages";
import { recFollowOn, smpteFollow } from "../cues/follow";
import { oscWait } from "../cues/resolume";
import { clipFollowMode, columnClipFollowMode, columnConnect, clipConnect } from "../store/helpers";
import type { Clip, Cue } from "../store/records";
import { useStore } from "../store/store";
import { HelpTip } from "../ui/HelpTip";
import { columnEntryKey, columnFollowFrames, layerModeKey } from "./rules";
import { Icon } from "../../shared/Icons";

const S = () => useStore.getState();

export function FollowBox({ clip, cue, fps }: { clip: Clip; cue: Cue; fps: number }) {
  const t = useT();
  const followModes = useStore((s) => s.followModes);
  const recFollow = useStore(recFollowOn);
  const [msg, setMsg] = useState("");
  const [asking, setAsking] = useState(false);
  const slot = clipConnect(cue.oscAddress);
  const col = columnConnect(cue.oscAddress);
  const on = !!clip.follow;
  const secsText = clip.followSecs ? String(clip.followSecs) : "";
  const [secs, setSecs] = useState(secsText);
  useEffect(() => setSecs(secsText), [secsText, clip.id]);
  useEffect(() => setMsg(""), [clip.id]);

  const toggle = () => {
    S().setClipsFollow([clip.id], !on);
    if (!on) void oscWait.autoFollowSecs([clip.id]);
  };
  const fetch = async () => {
    const targets = oscTargets(cue, S().resolumeInstances);
    if (!targets.length) return setMsg(t("follow.noTarget"));
    setAsking(true);
    try {
      if (col) {
        await oscWait.autoFollowSecs([clip.id], true);
        setMsg(S().clips[clip.id]?.followClips?.length ? "" : t("follow.colNone"));
      } else if (slot) {
        const info = await oscWait.resolumeClipInfo(targets, slot.layer, slot.clip);
        if (info.secs === null) setMsg(t("follow.noAnswer"));
        else {
          S().setClipFollowSecs(clip.id, info.secs, info.mode);
          setMsg(t("follow.gotLen", { s: info.secs.toFixed(2) }));
        }
      }
    } finally {
      setAsking(false);
    }
  };
  const fetchBtn = (
    <button type="button" className="btn sm" data-testid="follow-fetch" disabled={asking} onClick={() => void fetch()}>
      {asking ? "…" : t("follow.fetch")}
    </button>
  );
  const clipSeconds = clip.durationFrames / fps;
  const entries = clip.followClips ?? [];
  const followFrames = columnFollowFrames(clip.durationFrames, entries, fps);
  const layerMode = slot ? clipFollowMode(clip, `/composition/layers/${slot.layer}/clips/${slot.clip}`, { followModes }) : undefined;
  const layerLine = slot ? layerModeKey(clip.followSecs, layerMode, clip.durationFrames, fps) : null;

  return (
    <div className="follow-box" data-testid="follow-box">
      <div className="insp-row">
        <button
          type="button"
          className={`btn insp-toggle${on ? " on-green" : ""}`}
          data-testid="insp-follow"
          disabled={!slot && !col}
          title={slot || col ? t("follow.hint") : t("follow.needClip")}
          onClick={toggle}
        >
          <Icon name="follow" size={12} /> {`${t("follow.label")}${on ? " ✓" : ""}`}
        </button>
        <HelpTip text={t("follow.help")}>?</HelpTip>
      </div>
      {!slot && !col && <div className="insp-note">{t("follow.needClip")}</div>}
      {smpteFollow(clip, cue, recFollow) && (
        <div className="insp-note" data-testid="follow-startonly">
          {`⇥ ${t("clipx.startOnlySmpte")}`}
        </div>
      )}
      {on && col && (
        <div className="follow-col" data-testid="follow-col">
          <div className="insp-row">
            <span className="insp-label">{col.group !== undefined ? t("follow.colClipsGroup", { g: col.group, n: col.column }) : t("follow.colClips", { n: col.column })}</span>
            {fetchBtn}
          </div>
          {entries.length ? (
            <div className="follow-col-list" data-testid="follow-col-list">
              {entries.map((e) => {
                const plain = col.group !== undefined && !e.rel;
                const mode = columnClipFollowMode(e, col, { followModes });
                return (
                  <div key={`${e.rel ? "g" : "l"}${e.layer}`} className="follow-entry" data-mode={plain ? undefined : (mode ?? "loop")}>
                    {`Layer ${e.layer} · ${e.secs.toFixed(2)} s`}
                    {!plain && ` — ${t(columnEntryKey(e, mode, followFrames, fps))}`}
                  </div>
                );
              })}
              {col.group !== undefined && entries.some((e) => !e.rel) && (
                <div className="insp-note" data-testid="follow-group-note">
                  {t("follow.groupNote", { g: col.group })}
                </div>
              )}
            </div>
          ) : (
            <div className="insp-warn">{msg || t("follow.colNone")}</div>
          )}
        </div>
      )}
      {on && slot && (
        <>
          <div className="insp-row">
            <span className="insp-label">{t("follow.videoLen")}</span>
            <input
              type="number"
              className="follow-secs"
              data-testid="follow-secs"
              min={0}
              step={0.01}
              value={secs}
              placeholder={clip.followAuto || clipSeconds <= 2 ? "?" : clipSeconds.toFixed(2)}
              onChange={(e) => setSecs(e.target.value)}
              onBlur={() => S().setClipFollowSecs(clip.id, secs)}
              onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
            />
            <span>s</span>
            {fetchBtn}
          </div>
          <div className="insp-msg" data-testid="follow-msg">
            {msg}
          </div>
          <div className="insp-note" data-testid="follow-mode" data-mode={layerMode ?? "loop"}>
            {layerLine ? t(layerLine) : ""}
          </div>
        </>
      )}
    </div>
  );
}
