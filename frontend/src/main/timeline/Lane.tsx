// One track's lane: the clips it renders (window, selection, drags), the lean canvas for narrow ones, and the
// overlap marks. Memoised: it renders again only for changes handed to it.
import { memo, useRef } from "react";
import type { Clip, Cue, MusicItem, Track } from "../store/records";
import { ClipView } from "./ClipView";
import { clipWidth, drawnLean, renderedClips } from "./clipSet";
import { sticks } from "./clipText";
import { LeanCanvas } from "./LeanCanvas";
import { overlaps } from "./overlaps";
import { useLaneDrops } from "./laneDrops";
import { dragging } from "./pageShared";
import { useStore } from "../store/store";

export interface LaneProps {
  track: Track;
  clips: Clip[];
  cues: Record<string, Cue>;
  songs: MusicItem[];
  x0: number;
  x1: number;
  zoom: number;
  fps: number;
  height: number;
  lean: boolean;
  // The selected clip's id when it is on this lane, else null; the lane's multi-selected ids comma-joined.
  selectedId: string | null;
  multiIds: string;
  // The whole multi-selection is over the render limit: far-away members are not kept in the page.
  multiOverLimit: boolean;
  keyframeSel: string;
  scissor: boolean;
  dragActive: boolean;
}

export const Lane = memo(function Lane(p: LaneProps) {
  const { track, zoom } = p;
  const multi = new Set(p.multiIds ? p.multiIds.split(",") : []);
  const sel = { selectedId: p.selectedId, multi, multiTotal: p.multiOverLimit ? Infinity : multi.size };
  const shown = renderedClips(p.clips, p, zoom, { ...sel, dragging });
  const lean: Clip[] = [];
  const elements: Clip[] = [];
  for (const c of shown) (drawnLean(c, zoom, p.lean, sel) ? lean : elements).push(c);
  const locked = !!track.locked;
  const kind = track.kind === "audio" || track.kind === "rec" ? track.kind : "video";
  // Audio lanes only: whether the transport runs in the viewed folder. Asked here, not handed down, so that a start
  // of play renders the audio lanes alone and not the whole timeline of a large show.
  const playingHere = useStore((s) => kind === "audio" && s.running && s.playingFolderId === s.activeFolderId);
  const laneEl = useRef<HTMLDivElement>(null);
  useLaneDrops(laneEl, track.id, kind === "audio", locked, zoom);
  const [kfClip, kfIdx] = p.keyframeSel ? [p.keyframeSel.slice(0, p.keyframeSel.indexOf(":")), p.keyframeSel.slice(p.keyframeSel.indexOf(":") + 1)] : ["", ""];
  return (
    <div ref={laneEl} className={`tl-track ${kind}${locked ? " locked" : ""}`} data-track-id={track.id} style={{ height: p.height }}>
      {lean.length > 0 && (
        <LeanCanvas
          clips={lean}
          selected={multi}
          cues={p.cues}
          x0={p.x0}
          x1={p.x1}
          zoom={zoom}
          fps={p.fps}
          height={p.height}
          dim={locked || playingHere}
          scissor={p.scissor}
          dragActive={p.dragActive}
        />
      )}
      {elements.map((c) => (
        <ClipView
          key={c.id}
          clip={c}
          cue={c.cueId ? (p.cues[c.cueId] ?? null) : null}
          song={c.musicId ? (p.songs.find((s) => s.id === c.musicId) ?? null) : null}
          selected={c.id === p.selectedId}
          multi={multi.has(c.id)}
          focusedKeyframes={c.id === kfClip ? kfIdx : ""}
          fps={p.fps}
          zoom={zoom}
          trackHeight={p.height}
          laneKind={kind}
          laneLocked={locked}
          playingHere={playingHere}
          scissor={p.scissor}
          stick={sticks(c.startFrame * zoom, clipWidth(c, zoom), p.x0)}
          dragActive={p.dragActive}
        />
      ))}
      {overlaps(shown, zoom).map((o) => (
        <div key={`${o.left}:${o.width}`} className="tl-overlap" style={{ left: o.left, width: o.width }} />
      ))}
    </div>
  );
});
// A name that survives minification, for the render counter's per-component figures.
(Lane as unknown as { type: { displayName?: string } }).type.displayName = "Lane";
