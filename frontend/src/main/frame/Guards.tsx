// Error containment: a panel guard per region (its failure shows a small box with Retry, other regions keep
// working) and the root guard whose error screen still lets the user save the project and quit.
import { Component, useState, type ReactNode } from "react";
import { Markup, useT } from "../../shared/texts/react";
import { DialogHost } from "../dialogs/DialogHost";
import { PathDialog } from "../dialogs/PathDialog";
import { afterFailure, initialGuard, manualRestore, type GuardState } from "./rootGuard";
import { saveProjectAs, quitFromErrorScreen } from "./fileFallbacks";

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class PanelGuard extends Component<{ label?: string; children?: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  componentDidCatch(error: unknown) {
    console.error("Panel error:", error);
  }
  render() {
    if (this.state.error === null) return this.props.children;
    return <PanelError label={this.props.label} error={this.state.error} retry={() => this.setState({ error: null })} />;
  }
}

function PanelError({ label, error, retry }: { label?: string; error: unknown; retry: () => void }) {
  const t = useT();
  return (
    <div className="panel-error" data-testid="panel-error">
      <div>{t("errors.panelError", { panel: label || t("errors.thisPanel") })}</div>
      <div className="panel-error-msg">{message(error)}</div>
      <button className="btn" onClick={retry}>
        {t("errors.retry")}
      </button>
    </div>
  );
}

export class RootGuard extends Component<{ children: () => ReactNode; now?: () => number }, GuardState> {
  state = initialGuard();
  private now = () => (this.props.now ?? Date.now)();
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  componentDidCatch(error: unknown) {
    console.error("Root render error:", error);
    const { state, autoRestore } = afterFailure({ ...this.state, error: null }, error, this.now());
    if (autoRestore) this.setState(state);
  }
  render() {
    if (this.state.error !== null && this.state.error !== undefined)
      return <ErrorScreen error={this.state.error} restore={() => this.setState(manualRestore(this.state, this.now()))} />;
    return <div key={this.state.generation} className="root-content">{this.props.children()}</div>;
  }
}

function ErrorScreen({ error, restore }: { error: unknown; restore: () => void }) {
  const t = useT();
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  return (
    <div className="error-screen" data-testid="error-screen">
      <div className="error-box">
        <h2>{t("errors.uiCrashedTitle")}</h2>
        <p className="error-msg">{message(error)}</p>
        <Markup as="p" text={t("errors.uiCrashedBody")} />
        <div className="error-actions">
          <button className="error-restore" onClick={restore}>
            {t("errors.restore")}
          </button>
          <button
            className="error-save"
            data-testid="error-save-as"
            onClick={async () => {
              try {
                const path = await saveProjectAs();
                if (path) setOutcome({ ok: true, text: t("errors.savedTo", { path }) });
              } catch (e) {
                setOutcome({ ok: false, text: t("errors.saveFailed", { error: message(e) }) });
              }
            }}
          >
            {t("errors.saveAs")}
          </button>
          <button className="error-quit" onClick={quitFromErrorScreen}>
            {t("errors.quitApp")}
          </button>
        </div>
        {outcome && <p style={{ color: outcome.ok ? "#27e36a" : "#ff4d4d" }}>{outcome.text}</p>}
      </div>
      <PathDialog />
      <DialogHost />
    </div>
  );
}
