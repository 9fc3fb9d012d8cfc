// The timeline's context menus: on a clip, on an empty spot of the lanes, and on the curve editor's points and
// background.
import { t as tr } from "../../shared/texts/lang";
import { formatTc } from "../../shared/timecode";
import { oscWait } from "../cues/resolume";
import { clipConnect, columnConnect } from "../store/helpers";
import type { Clip } from "../store/records";
import { useStore } from "../store/store";
import { openContextMenu, type MenuItem } from "../ui/contextMenu";
import { folderTracksOf, fpsOf, laneUnder, S } from "./editEnv";
import { musicHooks } from "./musicHooks";
import { PASTE_OFFSET } from "./keyframePointer";

type At = { clientX: number; clientY: number };
const full = (v: unknown) => (Array.isArray(v) ? v.length > 0 : !!v);

// The song time under the pointer in a music clip: max(0, offset + f / fps), f the clip frame under the pointer.
export function songTimeAt(clip: Clip, pointerX: number, clipLeft: number, zoom: number, fps: number): number {
  const f = Math.min(Math.max(0, Math.floor((pointerX - clipLeft) / zoom)), Math.max(0, clip.durationFrames - 1));
  return Math.max(0, (Number(clip.audioOffset) || 0) + f / fps);
}

const mss = (sec: number) => `${Math.floor(sec / 60)}:${String(Math.floor(sec % 60)).padStart(2, "0")}`;

export function clipMenu(at: At, clipId: string, clipLeft: number): void {
  const s = S();
  const clip = s.clips[clipId];
  if (!clip) return;
  if (!s.selectedClipIds.includes(clipId)) s.selectClip(clipId);
  const st = S();
  const music = !!clip.isMusic;
  const withSong = music && !!clip.musicId;
  const selNonMusic = st.selectedClipIds.map((id) => st.clips[id]).filter((c): c is Clip => !!c && !c.isMusic);
  const flagGroup = selNonMusic.some((c) => c.id === clipId) ? selNonMusic.map((c) => c.id) : [clipId];
  const cue = clip.cueId ? st.cues[clip.cueId] : undefined;
  const connects = !!cue && (!!clipConnect(cue.oscAddress) || !!columnConnect(cue.oscAddress));
  const songT = withSong ? songTimeAt(clip, at.clientX, clipLeft, st.zoom, fpsOf(st)) : 0;
  const items: (MenuItem | false)[] = [
    withSong && { label: tr("noteslane.addHere", { tc: mss(songT) }), testid: "ctx-note-here", on: () => musicHooks.addMusicNoteAt(clip, songT) },
    withSong && { label: tr("notes.menu"), on: () => musicHooks.openMusicNotes(clip) },
    withSong && { sep: true },
    !music && { label: tr(clip.note ? "clipx.editNote" : "clipx.addNote"), testid: "ctx-clip-note", on: () => S().openClipNote(clipId) },
    !music && !!clip.startOnly && !clip.follow && {
      label: tr("clipx.startOnly"),
      checked: true,
      title: tr("clipx.startOnlyHint"),
      testid: "ctx-clip-startonly",
      on: () => S().setClipsStartOnly(flagGroup, false),
    },
    !music && {
      label: tr("follow.label"),
      checked: !!clip.follow,
      title: connects ? tr("follow.hint") : tr("follow.needClip"),
      disabled: !clip.follow && !connects,
      testid: "ctx-clip-follow",
      on: () => {
        const on = !clip.follow;
        S().setClipsFollow(flagGroup, on);
        // Switching on asks Resolume for the clip lengths and column contents of the group.
        if (on) void oscWait.autoFollowSecs(flagGroup);
      },
    },
    !music && { label: tr("clipx.hide"), checked: !!clip.hidden, title: tr("clipx.hideHint"), testid: "ctx-clip-hide", on: () => S().setClipsHidden(flagGroup, !clip.hidden) },
    !music && { sep: true },
    { label: tr("timeline.copy"), on: () => S().copySelectedClips(false) },
    { label: tr("timeline.cut"), on: () => S().copySelectedClips(true) },
    { label: tr("timeline.pasteHere"), disabled: !full(st.clipsClipboard), on: () => S().pasteClipsToActiveFolder() },
    { sep: true },
    { label: tr("timeline.delete"), danger: true, on: () => S().deleteSelectedClips() },
  ];
  openContextMenu({ clientX: at.clientX, clientY: at.clientY }, items);
}

// Adds a cue with the defaults and places its clip at frame f of the track; the new clip becomes the selection.
function addCueAt(trackId: string, f: number) {
  const s = S();
  const cueId = s.addCue();
  const clipId = S().placeClip(cueId, trackId, f);
  if (clipId) useStore.setState({ selectedClipId: clipId, selectedClipIds: [clipId], selectedCueId: cueId });
}

export function laneMenu(e: MouseEvent, lanesEl: HTMLElement): void {
  const s = S();
  const f = Math.max(0, Math.round((e.clientX - lanesEl.getBoundingClientRect().left) / s.zoom));
  const tracks = folderTracksOf(s, s.activeFolderId);
  const under = tracks.find((t) => t.id === laneUnder(lanesEl, e.clientY));
  const target = under && under.kind !== "audio" && !under.locked ? under : tracks.find((t) => t.kind === "video" && !t.locked);
  const n = s.selectedClipIds.length;
  openContextMenu(e, [
    { label: tr("timeline.addCueHere", { tc: formatTc(f, fpsOf(s)) }), testid: "ctx-add-cue", disabled: !target, on: () => target && addCueAt(target.id, f) },
    { sep: true },
    { label: tr("timeline.copyCount", { n }), disabled: !n, on: () => S().copySelectedClips(false) },
    { label: tr("timeline.cutCount", { n }), disabled: !n, on: () => S().copySelectedClips(true) },
    { label: tr("timeline.pasteHere"), disabled: !full(s.clipsClipboard), on: () => S().pasteClipsToActiveFolder(f) },
    { sep: true },
    { label: tr("timeline.selectAll"), on: () => S().selectAllClipsInActiveFolder() },
    { label: tr("timeline.deleteCount", { n }), danger: true, disabled: !n, on: () => S().deleteSelectedClips() },
  ]);
}

export function pointMenu(e: MouseEvent, clipId: string, index: number, count: number): void {
  const s = S();
  const multi = s.selectedKeyframeIdx?.clipId === clipId && s.selectedKeyframeIdx.idx.length >= 2 && s.selectedKeyframeIdx.idx.includes(index);
  if (!multi) s.setSelectedKeyframes(clipId, [index]);
  const n = multi ? s.selectedKeyframeIdx!.idx.length : 1;
  const t = S().clips[clipId]?.keyframes?.[index]?.t ?? 0;
  const board = full(s.keyframeClipboard);
  const end = index === 0 || index === count - 1;
  openContextMenu(e, [
    { label: multi ? tr("timeline.copyPoints", { n }) : tr("timeline.copyPoint"), on: () => S().copyKeyframes(clipId) },
    { label: tr("timeline.pasteAtPlayhead"), disabled: !board, on: () => S().pasteKeyframesAtPlayhead(clipId) },
    { label: tr("timeline.pasteHere"), disabled: !board, on: () => S().pasteKeyframe(clipId, t + PASTE_OFFSET) },
    { sep: true },
    multi
      ? { label: tr("timeline.deletePoints", { n }), danger: true, on: () => S().deleteKeyframes(clipId) }
      : { label: tr("timeline.deletePoint"), danger: true, disabled: end, testid: "ctx-delete-point", on: () => S().deleteKeyframe(clipId, index) },
  ]);
}

export function editorMenu(e: MouseEvent, clipId: string, fraction: number): void {
  const board = full(S().keyframeClipboard);
  openContextMenu(e, [
    { label: tr("timeline.pasteAtPlayhead"), disabled: !board, on: () => S().pasteKeyframesAtPlayhead(clipId) },
    { label: tr("timeline.pastePointHere"), disabled: !board, on: () => S().pasteKeyframe(clipId, Math.min(1, Math.max(0, fraction))) },
  ]);
}
