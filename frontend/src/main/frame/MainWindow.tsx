// The main window frame: title bar, toolbar, the three-column main area with its splitters, the bottom dock and
// the floating parts. Each region sits in a panel guard; regions whose panels come later show their title only.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useT, useTextsRevision } from "../../shared/texts/react";
import { applyAccent, readThemeChoice, THEME_KEY, type ThemeChoice } from "../../shared/theme";
import { bridge } from "../bridge";
import { hostWindow } from "../bridge/windowOps";
import { DialogHost } from "../dialogs/DialogHost";
import { PathDialog } from "../dialogs/PathDialog";
import { ContextMenuHost } from "../ui/ContextMenuHost";
import { safeGet, safeSet } from "../../shared/storage";
import { useStore } from "../store/store";
import { FaultPoint } from "./debug";
import { PanelGuard } from "./Guards";
import { HostGoneCover } from "./HostGoneCover";
import { LAYOUT_KEY, readLayout, type LayoutKey, type LayoutSizes } from "./layout";
import { Splitter } from "./Splitter";
import { windowTitle } from "./title";
import { installWindowBehaviours } from "./windowBehaviours";
import { runStartup } from "./startupSequence";
import { fire, ltcDrive, setProjectFps, startEngine, transportModule } from "../engine";
import { CountersBar } from "../transport/CountersBar";
import { WebRemotePanel } from "../remote/WebRemotePanel";
import { BackupPanel } from "../backup/BackupPanel";
import { TimelinePanel } from "../timeline/TimelinePanel";
import { CueListPanel } from "../cuelist/CueListPanel";
import { MusicPanel } from "../music/MusicPanel";
import { NotesModal } from "../music/NotesModal";
import { ClipNoteModal } from "../music/ClipNoteModal";
import { Toolbar, type ToolbarOps } from "../toolbar/Toolbar";
import { BottomDock } from "../toolbar/BottomDock";
import { displayName } from "../titlebar/displayName";
import { TitleBar, type TitleBarOps } from "../titlebar/TitleBar";
import { ThemePanel } from "../titlebar/ThemePanel";
import { projectFiles } from "../files";
import { LtcSettingsPanel } from "../ltc/LtcSettingsPanel";
import { closeLtcSettings, openLtcSettings, useLtcSettingsOpen } from "../ltc/settingsOpen";
import { LtcScope } from "../ltc/LtcScope";
import { LtcWaveformPanel } from "../ltc/LtcWaveformPanel";
import { CueInspector, type InspectorOps } from "../inspector/CueInspector";
import { OscPanel } from "../osc/OscPanel";
import { OscMonitorPanel } from "../osc/OscMonitorPanel";
import { TouchOscPanel } from "../touchosc/TouchOscPanel";

function Region({ label, children }: { label: string; children: ReactNode }) {
  return (
    <PanelGuard label={label}>
      <FaultPoint region={label} />
      {children}
    </PanelGuard>
  );
}

const toolbarOps: ToolbarOps = {
  transport: transportModule.transport,
  setFps: (fps) => setProjectFps(fps),
  setOffsetFrames: (f) => transportModule.setOffsetFrames(f),
  setLtcActive: (on) => ltcDrive.setLtcActive(on),
};

const inspectorOps: InspectorOps = { fireCue: (cue) => fire.fireCue(cue) };

function useLayout(): [LayoutSizes, (k: LayoutKey, v: number) => void] {
  const [sizes, setSizes] = useState<LayoutSizes>(() => readLayout(safeGet(LAYOUT_KEY), window.innerWidth, window.innerHeight));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => safeSet(LAYOUT_KEY, JSON.stringify(sizes)), 300);
  }, [sizes]);
  return [sizes, (k, v) => setSizes((s) => (s[k] === v ? s : { ...s, [k]: v }))];
}

function usePanelsPersistence() {
  useEffect(() => {
    try {
      const raw = safeGet("ksrn.panels");
      if (raw) {
        const v = JSON.parse(raw);
        const s = useStore.getState();
        useStore.setState({
          panels: { ...s.panels, ...(v?.panels ?? {}) },
          ...(v?.showOscMonitor === null || v?.showOscMonitor === undefined ? {} : { showOscMonitor: Boolean(v.showOscMonitor) }),
        });
      }
    } catch {
      /* unreadable: defaults */
    }
    return useStore.subscribe((s, prev) => {
      if (s.panels !== prev.panels || s.showOscMonitor !== prev.showOscMonitor)
        safeSet("ksrn.panels", JSON.stringify({ panels: s.panels, showOscMonitor: s.showOscMonitor }));
    });
  }, []);
}

function useWindowTitle() {
  const name = useStore((s) => s.projectName);
  const dirty = useStore((s) => s.dirty);
  const texts = useTextsRevision();
  useEffect(() => {
    const title = windowTitle(displayName(name), dirty);
    document.title = title;
    void hostWindow()?.setTitle?.(title)?.catch(() => undefined);
  }, [name, dirty, texts]);
}

export function MainWindow() {
  const t = useT();
  const panels = useStore((s) => s.panels);
  const showMonitor = useStore((s) => s.showOscMonitor);
  const ltcSettingsOpen = useLtcSettingsOpen();
  const [sizes, setSize] = useLayout();
  usePanelsPersistence();
  useWindowTitle();

  useEffect(() => {
    performance.mark("ksrn-first-render");
  }, []);
  useEffect(() => startEngine(), []);
  useEffect(() => installWindowBehaviours(), []);
  // The interface colour lives here: applied on mount and on every choice (the remote's state reads it back).
  const [theme, setTheme] = useState<ThemeChoice>(() => readThemeChoice(safeGet(THEME_KEY)));
  const [themeOpen, setThemeOpen] = useState(false);
  useEffect(() => applyAccent(document.documentElement.style, theme.id, theme.custom), [theme]);
  useEffect(() => document.documentElement.setAttribute("data-mode", "dark"), []);
  const chooseTheme = (c: ThemeChoice) => {
    safeSet(THEME_KEY, JSON.stringify(c));
    setTheme(c);
  };
  const titleOps: TitleBarOps = {
    files: projectFiles,
    openTheme: () => setThemeOpen(true),
    openLtcSettings,
  };
  useEffect(() => {
    let alive = true;
    void runStartup(() => alive);
    const offs: Promise<() => void>[] = [bridge.onMiniWindow((open) => useStore.getState().setMiniOpen(open))];
    void bridge.miniIsOpen().then((open) => alive && useStore.getState().setMiniOpen(open));
    return () => {
      alive = false;
      offs.forEach((p) => void p.then((off) => off()));
    };
  }, []);

  const right = panels.resolume || panels.webremote || panels.backup;
  const columns = `${sizes.leftW}px 6px minmax(0, 1fr)${right ? ` 6px ${sizes.rightW}px` : ""}`;
  const dock = panels.waveform || showMonitor;

  return (
    <>
      <div className="liquid-bg">
        <div className="lq-blob b1" />
        <div className="lq-blob b2" />
        <div className="lq-blob b3" />
      </div>
      <div className="app booted chrome-ready" data-testid="app">
        <Region label={t("app.panelTitleBar")}>
          <TitleBar ops={titleOps} />
        </Region>
        <Region label={t("app.panelToolbar")}>
          <Toolbar ops={toolbarOps} scope={<LtcScope />} />
        </Region>
        <div className="main-grid" data-testid="main-grid" style={{ gridTemplateColumns: columns }}>
          <div className={`col left${sizes.leftW < 272 ? " narrow" : ""}`}>
            <div className="box cue-list-box" style={{ height: Math.max(120, sizes.cueListH) }}>
              <Region label={t("app.panelCueList")}>
                <CueListPanel />
              </Region>
            </div>
            <Splitter dir="h" sizeKey="cueListH" value={sizes.cueListH} onChange={setSize} title={t("app.resizeCueListMusic")} />
            <div className="box music-box">
              <Region label={t("app.panelMusicLibrary")}>
                <MusicPanel />
              </Region>
            </div>
          </div>
          <Splitter dir="v" sizeKey="leftW" value={sizes.leftW} onChange={setSize} title={t("app.resizeLeft")} />
          <div className="col center">
            <Region label={t("app.panelCounters")}>
              <CountersBar />
            </Region>
            <div className="box timeline-box" style={{ height: Math.max(140, sizes.timelineH) }}>
              <Region label={t("app.panelTimeline")}>
                <TimelinePanel transport={transportModule.transport} />
              </Region>
            </div>
            <Splitter dir="h" sizeKey="timelineH" value={sizes.timelineH} onChange={setSize} title={t("app.resizeTimelineInspector")} />
            <div className="box inspector-box">
              <Region label={t("app.panelCueInspector")}>
                <CueInspector ops={inspectorOps} />
              </Region>
            </div>
          </div>
          {right && <Splitter dir="v" sizeKey="rightW" value={sizes.rightW} onChange={setSize} title={t("app.resizeRight")} />}
          {right && (
            <div className="col right" data-testid="right-col">
              {panels.resolume && (
                <Region label={t("app.panelAddressOsc")}>
                  <OscPanel />
                </Region>
              )}
              {panels.webremote && (
                <Region label={t("app.panelWebRemote")}>
                  <WebRemotePanel />
                </Region>
              )}
              {panels.backup && (
                <Region label={t("backup.title")}>
                  <BackupPanel />
                </Region>
              )}
            </div>
          )}
        </div>
        {dock && (
          <>
            <Splitter dir="h" sizeKey="dockHeight" value={sizes.dockHeight} onChange={setSize} title={t("app.resizeDock")} />
            <div className="box dock-box" style={{ height: sizes.dockHeight }}>
              <Region label={t("app.panelMonitorDock")}>
                <BottomDock waveform={<LtcWaveformPanel />} monitor={<OscMonitorPanel />} />
              </Region>
            </div>
          </>
        )}
        {panels.touchosc && (
          <Region label={t("touchosc.title")}>
            <TouchOscPanel />
          </Region>
        )}
        {ltcSettingsOpen && (
          <Region label={t("app.panelLtcSettings")}>
            <LtcSettingsPanel onClose={closeLtcSettings} />
          </Region>
        )}
        <Region label={t("app.panelMusicLibrary")}>
          <NotesModal />
          <ClipNoteModal />
        </Region>
        <Region label={t("app.panelDialogs")}>
          <PathDialog />
          <DialogHost />
        </Region>
        <ContextMenuHost />
        <HostGoneCover />
        {themeOpen && <ThemePanel choice={theme} onChange={chooseTheme} onClose={() => setThemeOpen(false)} />}
      </div>
    </>
  );
}
