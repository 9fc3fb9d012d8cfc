// One clip element: body, texts, badges, handles, and its wave or curve. Rendered again only for its own changes.
import { memo, useLayoutEffect, useRef, type CSSProperties, type JSX } from "react";
import { t as tr } from "../../shared/texts/lang";
import type { Clip, Cue, MusicItem, TrackKind } from "../store/records";
import { clipLines, clipMarks, clipName, clipTooltip, labelFontSize } from "./clipText";
import { MIN_CLIP_W } from "./clipSet";
import { cleanKeyframes, curveRange, hasCurve, showsCurveEditor } from "./curve";
import { CurveEditor } from "./CurveEditor";
import { takeHandover } from "./handover";
import { registerSticking } from "./pageShared";
import { clipMenu } from "./timelineMenus";
import { PlayedMarker } from "./PlayedMarker";
import { SongCanvas } from "./SongCanvas";
import { NoteMarks } from "../music/NoteMarks";
import { barPath, barValues, decorativeWave } from "./waves";
import { Icon } from "../../shared/Icons";

export interface ClipProps {
  clip: Clip;
  cue: Cue | null;
  song: MusicItem | null;
  selected: boolean;
  multi: boolean;
  // Comma-joined indexes of the focused keyframes of this clip ("" for none), a text so memo compares by value.
  focusedKeyframes: string;
  fps: number;
  zoom: number;
  trackHeight: number;
  laneKind: TrackKind;
  laneLocked: boolean;
  // Only audio lanes are told: a music clip there is locked while its folder plays.
  playingHere: boolean;
  scissor: boolean;
  stick: boolean;
  dragActive: boolean;
}

const tooltipTexts = () => ({
  locked: tr("timeline.locked"),
  clip: (v: { name: string; tc: string; n: number }) => tr("timeline.clipTooltip", v),
  hiddenTip: tr("clipx.hiddenTip"),
  startOnlyHint: tr("clipx.startOnlyHint"),
});

function BarWave({ d, music }: { d: string; music: boolean }) {
  return (
    <svg className={`clip-wave${music ? " music-wave" : ""}`} viewBox="0 0 1000 100" preserveAspectRatio="none">
      <path className="wave-bars" d={d} vectorEffect="non-scaling-stroke" />
    </svg>
  );
}

export const ClipView = memo(function ClipView(p: ClipProps) {
  const { clip, cue, zoom, trackHeight, fps } = p;
  const left = clip.startFrame * zoom;
  const width = Math.max(MIN_CLIP_W, clip.durationFrames * zoom);
  const locked = p.laneLocked || (p.laneKind === "audio" && p.playingHere);
  const music = !!clip.isMusic;
  const m = clipMarks(clip, cue);
  const name = clipName(clip, cue);
  const keyframes = cleanKeyframes(clip.keyframes);
  const curve = hasCurve({ isMusic: music, keyframes }, cue, p.laneKind);
  const editor = showsCurveEditor(curve, locked, width, keyframes.length);
  const color = music ? "var(--neon-cyan)" : cue?.color || clip.color || "#5b9bff";
  const size = labelFontSize(name, m, m.followShows, width, trackHeight);
  const lines = clipLines(clip, cue, width, trackHeight, size);
  const el = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => (p.stick && el.current ? registerSticking(el.current) : undefined), [p.stick]);
  // A press or menu on the lane canvas selected this clip so that this element takes it over.
  useLayoutEffect(() => {
    if (p.selected && el.current) takeHandover(clip.id, el.current, (at) => clipMenu(at, clip.id, el.current?.getBoundingClientRect().left ?? 0));
  }, [p.selected, clip.id]);

  const cls = ["clip"];
  if (music) cls.push("music-clip");
  if (m.startOnly) cls.push("start-only");
  if (m.soAutoOwn) cls.push("so-auto-own");
  if (m.hidden) cls.push("clip-hidden");
  if (p.selected) cls.push("selected");
  if (p.multi) cls.push("multi-selected");
  if (locked) cls.push("locked");
  if (editor) cls.push("has-kf");
  if (p.stick) cls.push("stick");
  if (p.scissor) cls.push("scissor");
  if (p.dragActive) cls.push("drag-through");

  let wave: JSX.Element | null = null;
  if (music && clip.musicId)
    wave = (
      <SongCanvas
        song={p.song}
        left={left}
        width={width}
        height={Math.max(12, trackHeight - 2)}
        pxPerSec={zoom * fps}
        offset={Number(clip.audioOffset) || 0}
        peaks={clip.peaks}
        audioDuration={clip.audioDuration}
        color={color}
      />
    );
  else if (p.laneKind === "audio")
    wave = <BarWave music={music} d={barPath(music && clip.peaks?.length ? barValues(clip, fps) : decorativeWave(clip.startFrame, clip.durationFrames))} />;

  return (
    <div className="tl-place" style={{ left, width, top: 6, bottom: 6 }}>
      <div
        ref={el}
        className={cls.join(" ")}
        data-clip-id={clip.id}
        data-testid="clip"
        style={{ "--clip": color, "--cl": `${left}px`, "--cw": `${width}px`, color } as CSSProperties}
        onPointerEnter={(e) => {
          try {
            e.currentTarget.title = clipTooltip(clip, cue, locked, fps, tooltipTexts());
          } catch {
            // A record that cannot be described keeps the previous tooltip.
          }
        }}
      >
        {wave}
        {music && <PlayedMarker clip={clip} />}
        {music && clip.musicId && p.song && <NoteMarks song={p.song} audioOffset={clip.audioOffset} fps={fps} zoom={zoom} width={width} />}
        {m.startOnly && <div className="clip-start-bar" data-testid="clip-start-only" />}
        {editor && (
          <CurveEditor
            keyframes={keyframes}
            range={curveRange(cue?.oscAddress, keyframes)}
            width={width}
            trackHeight={trackHeight}
            selected={p.selected}
            focused={p.focusedKeyframes}
          />
        )}
        <div className={`clip-text${m.startOnly ? " shifted" : ""}`}>
          <div className="clip-label" style={music ? undefined : { fontSize: size }}>
            {m.hidden && <span className="clip-badge hid" title={tr("clipx.hiddenTip")}>⊘</span>}
            {m.startOnly && <span className="clip-badge start" title={tr("clipx.startOnlyHint")}>⇥</span>}
            {m.hasNote && <span className="clip-badge note">✎</span>}
            {m.piano && <span className="clip-badge hold" title="Piano">P</span>}
            {!music && clip.follow && <span className={`clip-badge follow${clip.followAuto ? " auto" : ""}`} title={tr("follow.hint")}><Icon name="follow" size={10} /></span>}
            {name}
            {locked && <> <Icon name="lock" size={10} /></>}
            {curve ? " ⟿" : ""}
          </div>
          {lines.slot && (
            <div className="clip-slot" style={{ fontSize: lines.slotSize }} title={lines.slot.title}>
              {lines.slot.text}
            </div>
          )}
          {lines.note && (
            <div className="clip-note" style={{ fontSize: lines.noteSize }}>
              {lines.note}
            </div>
          )}
        </div>
        {!locked && (
          <>
            <div className="handle l" data-handle="l" />
            <div className="handle r" data-handle="r" />
          </>
        )}
      </div>
    </div>
  );
});
// A name that survives minification, for the render counter's per-component figures.
(ClipView as unknown as { type: { displayName?: string } }).type.displayName = "ClipView";

