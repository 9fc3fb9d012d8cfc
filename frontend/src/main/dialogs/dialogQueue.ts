// The in-app dialog queue: every question and notice of the main window goes through it, one shown at a time.
import { translate } from "../../shared/texts/i18n";
import { lang } from "../../shared/texts/lang";

export type DialogKind = "info" | "warn" | "error";
export interface DialogButton {
  id: string;
  label: string;
  primary?: boolean;
  danger?: boolean;
}
export interface DialogRequest {
  id: number;
  kind: DialogKind;
  title: string;
  message: string;
  buttons: DialogButton[];
}
export interface DialogInput {
  kind?: DialogKind;
  title?: string;
  message?: string;
  buttons?: DialogButton[];
}

type Listener = (queue: DialogRequest[]) => void;
const MAX_QUEUED = 20;

export function createDialogQueue(tr: (key: string, params?: Record<string, unknown>) => string = (k, p) => translate("en", k, p)) {
  let counter = 0;
  let queue: { req: DialogRequest; resolvers: ((id: string) => void)[] }[] = [];
  const listeners = new Set<Listener>();

  const notify = () => {
    const copy = queue.map((q) => q.req);
    for (const l of [...listeners]) {
      try {
        l(copy);
      } catch {
        /* a failing listener leaves the queue consistent */
      }
    }
  };

  function show(input: DialogInput): Promise<string> {
    const req: DialogRequest = {
      id: ++counter,
      kind: input.kind ?? "info",
      title: input.title ?? "",
      message: input.message ?? "",
      buttons: input.buttons && input.buttons.length ? input.buttons : [{ id: "ok", label: tr("dialogs.ok"), primary: true }],
    };
    return new Promise<string>((resolve) => {
      const same = queue.find((q) => q.req.title === req.title && q.req.message === req.message && q.req.buttons.length === 1 && req.buttons.length === 1);
      if (same) {
        same.resolvers.push(resolve);
        return;
      }
      if (queue.length > MAX_QUEUED) {
        const cancel = req.buttons.find((b) => b.id === "cancel" || b.id === "no") ?? req.buttons[req.buttons.length - 1]!;
        resolve(cancel.id);
        return;
      }
      queue = [...queue, { req, resolvers: [resolve] }];
      notify();
    });
  }

  function resolveDialog(requestId: number, buttonId: string): void {
    const entry = queue.find((q) => q.req.id === requestId);
    if (!entry) return;
    queue = queue.filter((q) => q !== entry);
    for (const r of entry.resolvers) {
      try {
        r(buttonId);
      } catch {
        /* the caller's failure is its own */
      }
    }
    notify();
  }

  return {
    show,
    alert: (title: string, message: string, kind: DialogKind = "info") =>
      show({ title, message, kind, buttons: [{ id: "ok", label: tr("dialogs.ok"), primary: true }] }),
    confirm: async (title: string, message: string, yes?: string, no?: string, danger = false): Promise<boolean> =>
      (await show({
        title,
        message,
        kind: danger ? "warn" : "info",
        buttons: [
          { id: "yes", label: yes ?? tr("dialogs.yes"), primary: !danger, danger },
          { id: "no", label: no ?? tr("dialogs.cancel") },
        ],
      })) === "yes",
    unsaved: (consequence: string, name: string) =>
      show({
        title: tr("dialogs.unsavedTitle"),
        kind: "warn",
        message: tr("dialogs.unsavedMessage", { name: name || tr("store.untitledProject"), consequence }),
        buttons: [
          { id: "save", label: tr("dialogs.saveAndContinue"), primary: true },
          { id: "discard", label: tr("dialogs.dontSave"), danger: true },
          { id: "cancel", label: tr("dialogs.cancel") },
        ],
      }) as Promise<"save" | "discard" | "cancel">,
    subscribe(l: Listener): () => void {
      listeners.add(l);
      try {
        l(queue.map((q) => q.req));
      } catch {
        /* ignored like every listener failure */
      }
      return () => listeners.delete(l);
    },
    resolve: resolveDialog,
  };
}

// Escape: "cancel" or "no", else the last button that is not primary, else the last button.
export function escapeChoice(req: DialogRequest): string {
  const b = req.buttons;
  return (b.find((x) => x.id === "cancel" || x.id === "no") ?? [...b].reverse().find((x) => !x.primary) ?? b[b.length - 1]!).id;
}

// Enter confirms the primary button, but never a destructive choice: a dialog with a danger button and no safe
// primary answers its safe (Escape) choice, so a stray Enter cannot delete or discard anything.
export function enterChoice(req: DialogRequest): string {
  const primary = req.buttons.find((x) => x.primary && !x.danger);
  if (primary) return primary.id;
  if (req.buttons.some((x) => x.danger)) return escapeChoice(req);
  return req.buttons[0]!.id;
}

// Danger buttons at the left, then the others with the primary one last.
export function buttonLayout(req: DialogRequest): { left: DialogButton[]; right: DialogButton[] } {
  const left = req.buttons.filter((b) => b.danger);
  const rest = req.buttons.filter((b) => !b.danger);
  return { left, right: [...rest.filter((b) => !b.primary), ...rest.filter((b) => b.primary)] };
}

// The main window's one queue, in the interface language of the moment.
export const dialogs = createDialogQueue((k, p) => lang.t(k, p));
