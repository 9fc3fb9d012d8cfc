// The timeline panel: header, ruler, label column and lanes of the viewed folder, the playhead and its following,
// zoom anchoring and the wheel. The playhead and the scroll-driven values are written straight to elements; the
// lanes render only when the window steps or their own clips change.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { useT } from "../../shared/texts/react";
import { formatTc } from "../../shared/timecode";
import { scheduleFps } from "../cues/schedule";
import { ltcDrive, transportModule } from "../engine";
import { clipsOfFolder, folderPlayhead } from "../store/helpers";
import type { Clip, Track } from "../store/records";
import type { Transport } from "../store/state";
import { useStore } from "../store/store";
import { isLean, MULTI_RENDER_LIMIT } from "./clipSet";
import { TimelineCtx } from "./context";
import { Lane } from "./Lane";
import { BOTTOM_SPACER, INNER_EXTRA, labelWidth, totalFrames } from "./layout";
import { setScrollLeft } from "./pageShared";
import { Ruler } from "./Ruler";
import { TrackHeader } from "./TrackHeader";
import { extrapolated, FOLLOW_PAUSE_MS, followTarget, stepWindow, wheelHeight, wheelZoom, zoomAnchor, type Win } from "./view";
import { plainWheelScroll, wheelDeltas } from "../../shared/wheel";
import { storePendingView } from "../ui/pendingView";
import { contextMenuShown } from "../ui/contextMenu";
import { onDragActivity } from "../ui/dragService";
import { installEditing } from "./installEditing";
import { SelTools } from "./SelTools";
import { RecHeadLabel, RecHeadRow } from "../rec/RecBar";
import { timelineKey } from "./timelineKeys";
import { laneHeight, NOTES_LANE_KEY, NotesLane, NotesLaneHeader } from "../music/NotesLane";
import { notesLaneLayout, songAtFrame } from "../music/notesLayout";
import { safeGet, safeSet } from "../../shared/storage";
import "../../styles/timeline.css";
import "../../styles/notes.css";
import "../../styles/editing.css";

const EMPTY: Clip[] = [];
const EMPTY_TRACKS: Track[] = [];
const sameList = (a: readonly Clip[], b: readonly Clip[]) => a.length === b.length && a.every((c, i) => c === b[i]);
const S = () => useStore.getState();

export function TimelinePanel({ transport }: { transport: Pick<Transport, "seek"> | null }) {
  const t = useT();
  const folderId = useStore((s) => s.activeFolderId);
  const folder = useStore((s) => s.folders.find((f) => f.id === s.activeFolderId) ?? null);
  const defaultTracks = useStore((s) => s.tracks);
  const allClips = useStore((s) => s.clips);
  const cues = useStore((s) => s.cues);
  const songs = useStore((s) => s.musicLibrary);
  const fps = scheduleFps(useStore((s) => s.fps));
  const zoom = useStore((s) => s.zoom);
  const trackHeight = useStore((s) => s.trackHeight);
  const scissor = useStore((s) => s.scissorMode);
  const sel = useStore(useShallow((s) => ({ id: s.selectedClipId, ids: s.selectedClipIds, kf: s.selectedKeyframe, kfIdx: s.selectedKeyframeIdx })));

  const tracks: Track[] = folder?.tracks?.length ? folder.tracks : defaultTracks;
  const laneTracks = tracks.filter((tr) => tr.kind !== "rec");
  const recTracks = tracks.filter((tr) => tr.kind === "rec");
  const recShown = useStore((s) => s.midiRec.shown);
  const shownRec = recShown ? recTracks : EMPTY_TRACKS;
  const clips = clipsOfFolder(allClips, folderId);
  const labelW = labelWidth(tracks);
  const total = totalFrames(clips, fps);
  const contentW = total * zoom;
  const edge = useRef(contentW);
  edge.current = contentW;

  const scroller = useRef<HTMLDivElement>(null);
  const playhead = useRef<HTMLDivElement>(null);
  const [win, setWin] = useState<Win>({ x0: 0, x1: 4000 });
  const lastBox = useRef({ left: 0, width: 1200 });
  const follow = useRef({ pausedUntil: 0, down: false, last: null as number | null, at: -Infinity });
  const prevZoom = useRef(zoom);
  const prevLean = useRef(false);
  const anchor = useRef<number | null>(null);
  const [dragActive, setDragActive] = useState(false);
  useEffect(() => onDragActivity(setDragActive), []);
  useEffect(() => {
    window.addEventListener("keydown", timelineKey);
    return () => window.removeEventListener("keydown", timelineKey);
  }, []);
  useEffect(() => (scroller.current ? installEditing(scroller.current, (f) => transport?.seek(f)) : undefined), [transport]);
  const env = useMemo(() => ({ scroller: () => scroller.current, seek: (f: number) => transport?.seek(f) }), [transport]);

  const following = () => {
    const s = S();
    const f = follow.current;
    const now = performance.now();
    return s.playingFolderId === folderId && (s.running || s.ltc.reading) && !f.down && now >= f.pausedUntil && now - f.at < 1000;
  };

  // Zoom anchoring: this render already uses the window the new scroll position will give.
  if (prevZoom.current !== zoom) {
    const box = lastBox.current;
    anchor.current = zoomAnchor(folderPlayhead(S(), folderId), prevZoom.current, zoom, { ...box, labelWidth: labelW }, following());
    prevZoom.current = zoom;
  }
  const view = anchor.current === null ? win : stepWindow(win, anchor.current, lastBox.current.width, false);
  useLayoutEffect(() => {
    const el = scroller.current;
    const a = anchor.current;
    anchor.current = null;
    if (!el || a === null) return;
    el.scrollLeft = a;
    follow.current.last = a;
    lastBox.current = { left: a, width: el.clientWidth };
    setScrollLeft(a);
    setWin((w) => stepWindow(w, a, el.clientWidth, false));
  }, [zoom]);

  const lean = isLean(clips, view, zoom, prevLean.current);
  useEffect(() => {
    prevLean.current = lean;
  });

  // Track lists reused while they hold the same records, so unchanged lanes skip their render.
  const laneLists = useRef(new Map<string, Clip[]>());
  const byTrack = new Map<string, Clip[]>();
  for (const c of clips) {
    const l = byTrack.get(c.track);
    if (l) l.push(c);
    else byTrack.set(c.track, [c]);
  }
  for (const tr of [...laneTracks, ...shownRec]) {
    const next = byTrack.get(tr.id) ?? EMPTY;
    const prev = laneLists.current.get(tr.id);
    if (!prev || !sameList(prev, next)) laneLists.current.set(tr.id, next);
  }
  // The notes lane's layout depends only on the folder's music clips, the library, the rate and the zoom.
  const musicClips = useRef<Clip[]>(EMPTY);
  const nextMusic = clips.filter((c) => c.isMusic);
  if (!sameList(musicClips.current, nextMusic)) musicClips.current = nextMusic;
  const notesLayout = useMemo(() => notesLaneLayout(musicClips.current, songs, fps, zoom), [musicClips.current, songs, fps, zoom]);
  const [notesOpen, setNotesOpen] = useState(() => safeGet(NOTES_LANE_KEY) !== "0");
  const showNotes = (open: boolean) => {
    setNotesOpen(open);
    safeSet(NOTES_LANE_KEY, open ? "1" : "0");
  };
  const laneEditing = useStore((s) => s.noteLaneEdit !== null);
  useEffect(() => {
    if (laneEditing && !notesOpen) showNotes(true);
  }, [laneEditing]);
  const trackOrder = tracks.map((tr) => tr.id).join(",");
  const songAt = useCallback((f: number) => songAtFrame(musicClips.current, trackOrder.split(","), fps, f), [musicClips.current, trackOrder, fps]);
  const notesH = laneHeight(notesLayout, notesOpen);

  const selectedTrack = sel.id ? allClips[sel.id]?.track : undefined;
  const multiByTrack = new Map<string, string[]>();
  for (const id of sel.ids) {
    const c = allClips[id];
    if (!c || c.folderId !== folderId) continue;
    const l = multiByTrack.get(c.track);
    if (l) l.push(id);
    else multiByTrack.set(c.track, [id]);
  }
  const kfSel =
    sel.kfIdx && sel.kfIdx.idx.length >= 2
      ? { clip: sel.kfIdx.clipId, text: `${sel.kfIdx.clipId}:${sel.kfIdx.idx.join(",")}` }
      : sel.kf
        ? { clip: sel.kf.clipId, text: `${sel.kf.clipId}:${sel.kf.index}` }
        : null;
  const kfTrack = kfSel ? allClips[kfSel.clip]?.track : undefined;

  // Scroll, size, pointer and wheel listeners.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    let raf = 0;
    const pending = storePendingView();
    const f = follow.current;
    // The box is read in the scroll event, before anything of the frame is written; reading it again in the
    // animation frame, after the playhead moved, would make the browser lay the page out twice in that frame.
    let seen = lastBox.current;
    const measure = () => {
      raf = 0;
      const box = seen;
      lastBox.current = box;
      setScrollLeft(box.left);
      const followingNow = performance.now() - f.at < 300;
      setWin((w) => stepWindow(w, box.left, box.width, followingNow));
    };
    const onScroll = () => {
      const x = el.scrollLeft;
      seen = { left: x, width: el.clientWidth };
      if (f.last !== null && Math.abs(x - f.last) > 3) {
        f.last = null;
        f.pausedUntil = performance.now() + FOLLOW_PAUSE_MS;
      }
      if (!raf) raf = requestAnimationFrame(measure);
    };
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const { dx, dy } = wheelDeltas(e);
      if (e.ctrlKey || e.metaKey) pending.setZoom(wheelZoom(pending.zoom(), dy));
      // Chromium hands a shifted wheel over as a horizontal delta.
      else if (e.shiftKey) pending.setHeight(wheelHeight(pending.height(), dy || dx));
      else if (e.altKey) el.scrollTop += dy;
      else {
        el.scrollLeft += plainWheelScroll(dx, dy);
        f.pausedUntil = performance.now() + FOLLOW_PAUSE_MS;
        f.last = null;
      }
    };
    const onDown = () => {
      f.down = true;
    };
    const onUp = () => {
      f.down = false;
      f.last = null;
    };
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => onScroll());
    ro?.observe(el);
    el.addEventListener("scroll", onScroll, { passive: true });
    el.addEventListener("wheel", onWheel, { passive: false });
    el.addEventListener("pointerdown", onDown, { capture: true });
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    onScroll();
    return () => {
      if (raf) cancelAnimationFrame(raf);
      pending.cancel();
      ro?.disconnect();
      el.removeEventListener("scroll", onScroll);
      el.removeEventListener("wheel", onWheel);
      el.removeEventListener("pointerdown", onDown, { capture: true });
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
    };
  }, [folderId]);

  // The playhead: placed once while its folder stands, moved on animation frames while it plays, and followed.
  useEffect(() => {
    const ph = playhead.current;
    const el = scroller.current;
    if (!ph || !el) return;
    const f = follow.current;
    let raf = 0;
    let shownX = NaN;
    let lastFrame = NaN;
    let changedAt = -Infinity;
    // Past the folder's end (LTC running on) the playhead waits at the content's edge with a mark naming its
    // position: placed beyond it, it would widen the scroll area and the view following it would leave the
    // ruler and the lanes behind.
    const pastMark = ph.querySelector<HTMLElement>(".playhead-past");
    const half = ph.offsetWidth / 2;
    let shownPast = false;
    const place = (frame: number) => {
      const past = frame * zoom > edge.current;
      if (past && pastMark) {
        const text = formatTc(frame, fps);
        if (pastMark.textContent !== text) pastMark.textContent = text;
      }
      if (past !== shownPast) {
        shownPast = past;
        ph.classList.toggle("past-end", past);
      }
      // at the edge the playhead's whole box stays inside the lanes
      const x = past ? edge.current - half : frame * zoom;
      if (x === shownX) return;
      shownX = x;
      ph.style.transform = `translateX(${x}px)`;
    };
    const plays = () => {
      const s = S();
      return s.playingFolderId === folderId && (s.running || s.ltc.reading);
    };
    // Scrolls to follow frame in the box given, unless the view is there already.
    const followIn = (frame: number, now: number, left: number, scrollWidth: number) => {
      const target = followTarget(frame, zoom, { left, width: el.clientWidth, scrollWidth, labelWidth: labelW });
      if (target === null) return;
      f.at = now;
      if (Math.abs(left - target) >= 0.5) {
        el.scrollLeft = target;
        f.last = target;
      } else if (f.last === null) f.last = left;
    };
    const loop = (now: number) => {
      raf = 0;
      if (!plays()) return stand();
      const s = S();
      const smooth = ltcDrive.smooth.value;
      const ltc = s.ltc.reading && typeof smooth === "number";
      const frame = ltc ? smooth : s.running ? (transportModule.state.lastTickFrame ?? s.currentFrame) : s.currentFrame;
      if (frame !== lastFrame) {
        // A frame moving again after a standstill (a seek, a resume) ends the follow pause.
        if (now - changedAt >= 400) f.pausedUntil = 0;
        lastFrame = frame;
        changedAt = now;
      }
      const shown = extrapolated(frame, now - changedAt, fps, s.ltc.reading);
      // An open context menu holds the view as a pressed pointer does: a follow scroll would close it.
      const follows = (s.running || now - changedAt < 400) && !f.down && now >= f.pausedUntil && !contextMenuShown();
      // The box is read before the playhead moves, from the layout the browser already has, and the scroll is
      // written before the move too, which costs the browser no style pass of its own.
      if (follows) followIn(Math.min(shown, edge.current / zoom), now, el.scrollLeft, el.scrollWidth);
      place(shown);
      raf = requestAnimationFrame(loop);
    };
    const stand = () => {
      const s = S();
      ph.style.display = !s.playingFolderId || s.playingFolderId === folderId ? "" : "none";
      place(folderPlayhead(s, folderId));
    };
    const sync = (restart: boolean) => {
      const s = S();
      ph.style.display = !s.playingFolderId || s.playingFolderId === folderId ? "" : "none";
      if (plays()) {
        if (restart) f.pausedUntil = 0;
        if (!raf) raf = requestAnimationFrame(loop);
      } else {
        if (raf) cancelAnimationFrame(raf);
        raf = 0;
        stand();
      }
    };
    sync(true);
    let last = S();
    const off = useStore.subscribe((s) => {
      const started = s.playingFolderId !== last.playingFolderId || s.running !== last.running || s.ltc.reading !== last.ltc.reading;
      const moved = !plays() && folderPlayhead(s, folderId) !== folderPlayhead(last, folderId);
      last = s;
      if (started || moved) sync(started);
    });
    return () => {
      off();
      if (raf) cancelAnimationFrame(raf);
    };
  }, [folderId, zoom, fps, labelW, contentW]);

  const lane = (tr: Track) => (
    <Lane
      key={tr.id}
      track={tr}
      clips={laneLists.current.get(tr.id) ?? EMPTY}
      cues={cues}
      songs={songs}
      x0={view.x0}
      x1={view.x1}
      zoom={zoom}
      fps={fps}
      height={trackHeight}
      lean={lean}
      selectedId={selectedTrack === tr.id ? sel.id : null}
      multiIds={multiByTrack.get(tr.id)?.join(",") ?? ""}
      multiOverLimit={sel.ids.length > MULTI_RENDER_LIMIT}
      keyframeSel={kfTrack === tr.id && kfSel ? kfSel.text : ""}
      scissor={scissor}
      dragActive={dragActive}
    />
  );

  const cueCount = folder?.children?.length ?? 0;
  return (
    <TimelineCtx.Provider value={env}>
      <div className="timeline" data-testid="timeline" onPointerDownCapture={() => S().setFocusedPanel("clips")}>
        <div className="timeline-head">
          <span className="tl-heading">
            {t("timeline.heading")} <b>{folder?.name ?? ""}</b>
          </span>
          <button className="btn tl-add" title={t("timeline.addVideoTrack")} onClick={() => S().addTrack("video")}>
            + {t("timeline.addVideoTrackShort")}
          </button>
          <button className="btn tl-add" title={t("timeline.addAudioTrack")} onClick={() => S().addTrack("audio")}>
            + {t("timeline.addAudioTrackShort")}
          </button>
          <SelTools />
          <span className="tl-stats">{t("timeline.stats", { cues: cueCount, clips: clips.length, zoom: zoom.toFixed(2) })}</span>
        </div>
        <div className="timeline-scroll" ref={scroller}>
          <div className="tl-inner" style={{ width: contentW + INNER_EXTRA }}>
            <div className="tl-top">
              <div className="tl-corner" style={{ width: labelW }} />
              <Ruler x0={view.x0} x1={view.x1} zoom={zoom} fps={fps} total={total} width={contentW} />
            </div>
            <div className="tl-body">
              <div className="tl-label-col" style={{ width: labelW }}>
                {laneTracks.map((tr) => (
                  <TrackHeader key={tr.id} track={tr} height={trackHeight} />
                ))}
                {notesLayout.hasSong && <NotesLaneHeader count={notesLayout.blocks.length} open={notesOpen} height={notesH} onToggle={() => showNotes(!notesOpen)} />}
                <RecHeadLabel lanes={recTracks.length} />
                {shownRec.map((tr) => (
                  <TrackHeader key={tr.id} track={tr} height={trackHeight} />
                ))}
                <div style={{ height: BOTTOM_SPACER }} />
              </div>
              <div className="tl-lanes" style={{ width: contentW }}>
                {laneTracks.map(lane)}
                {notesLayout.hasSong && (
                  <NotesLane layout={notesLayout} open={notesOpen} x0={view.x0} x1={view.x1} zoom={zoom} fps={fps} folderId={folderId} songAt={songAt} />
                )}
                <RecHeadRow labelWidth={labelW} visibleWidth={lastBox.current.width - labelW} />
                {shownRec.map(lane)}
                <div style={{ height: BOTTOM_SPACER }} />
                <div className="playhead" ref={playhead}>
                  <div className="playhead-handle" />
                  <div className="playhead-past" data-testid="playhead-past" />
                </div>
              </div>
            </div>
          </div>
        </div>
      </div>
    </TimelineCtx.Provider>
  );
}
