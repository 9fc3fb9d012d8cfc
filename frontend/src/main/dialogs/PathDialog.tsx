// The page's own file dialog (see pathPicker): the path of the folder shown, its folders and the files of the
// dialog's kind, a name field when saving. While it is up it owns the keyboard: keys reach its fields and
// buttons and no shortcut of the window behind it (Space types or presses, it never starts the transport,
// which keeps running); Tab stays inside it; arrows move in the list; Enter picks, Escape cancels.
import { useEffect, useRef, useState } from "react";
import { Icon } from "../../shared/Icons";
import { useT } from "../../shared/texts/react";
import { dialogs } from "./dialogQueue";
import { lastFolder, PATH_KINDS, rememberFolder, usePathDialog, type OpenPathDialog } from "./pathPicker";
import { fileNameToSave, filterLabel, isExistingFile, joinPath, readListing, sizeText, splitFilePath, type FolderEntry, type FolderListing } from "./pathRules";

export function PathDialog() {
  const open = usePathDialog();
  return open ? <PathDialogBox key={open.id} dialog={open} /> : null;
}

const errorOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function PathDialogBox({ dialog }: { dialog: OpenPathDialog }) {
  const t = useT();
  const { request, list, finish } = dialog;
  const kind = PATH_KINDS[request.kind];
  const saving = request.mode === "save";
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [pathText, setPathText] = useState("");
  const [name, setName] = useState(request.defaultName ?? "");
  const [chosen, setChosen] = useState<string | null>(null);
  const [error, setError] = useState("");
  const box = useRef<HTMLDivElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const confirming = useRef(false);

  // Only the newest listing asked for is shown: quick clicks may be answered out of order. Answers the listing
  // shown, or null when the folder could not be listed (its error is shown) or a newer listing was asked for.
  const asked = useRef(0);
  const go = async (path: string): Promise<FolderListing | null> => {
    const n = ++asked.current;
    try {
      const answer = await list(path, kind.extensions);
      if (n !== asked.current) return null;
      const l = readListing(answer);
      if (!l) throw new Error(t("files.unknownError"));
      setListing(l);
      setPathText(l.path);
      setChosen(null);
      setError("");
      return l;
    } catch (e) {
      if (n === asked.current) setError(errorOf(e));
      return null;
    }
  };

  // A path typed into the folder field and not yet listed (no Enter) is what the operator means: it is listed
  // before a file is saved or opened. A typed path of a file of the dialog's kind opens that file when its
  // folder holds it, and is named as missing when it does not.
  const typedFolder = async (): Promise<{ listing: FolderListing } | { file: string } | null> => {
    const typed = pathText.trim();
    if (!listing || typed === "" || typed === listing.path) return listing && { listing };
    const file = saving ? null : splitFilePath(typed, kind.extensions);
    const parent = file && (await list(file.folder, kind.extensions).then(readListing, () => null));
    if (file && parent && !parent.entries.some((e) => e.folder && e.name === file.name)) {
      if (isExistingFile(parent, file.name)) return { file: joinPath(parent.path, file.name) };
      setError(t("picker.noSuchFile", { path: typed }));
      return null;
    }
    const l = await go(typed);
    return l && { listing: l };
  };

  // A listing shown while the focus is nowhere in the dialog (at the start, or its row was left behind): the
  // name field when saving, else the first entry, so the keys act here at once.
  useEffect(() => {
    const root = box.current;
    if (!root || !listing || root.contains(document.activeElement)) return;
    const target = saving ? nameField.current : (root.querySelector<HTMLElement>("[data-row]") ?? root.querySelector<HTMLElement>('[data-testid="path-dialog-path"]'));
    target?.focus();
  }, [listing, saving]);

  useEffect(() => {
    const start = lastFolder(request.kind);
    void go(start).then((l) => { if (!l && start !== "") void go(""); });
    if (saving) {
      const f = nameField.current;
      const dot = (request.defaultName ?? "").lastIndexOf(".");
      f?.focus();
      f?.setSelectionRange(0, dot > 0 ? dot : f.value.length);
    }
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // Picks the named entry, else the typed name (saving) or the chosen file (opening).
  const pick = async (entry?: string) => {
    if (!listing) return;
    const target = entry === undefined ? await typedFolder() : { listing };
    if (!target) return;
    if ("file" in target) return finish(target.file);
    const here = target.listing;
    const file = saving ? fileNameToSave(entry ?? name, kind.extensions) : (entry ?? chosen);
    if (!file) return saving ? setError(t("picker.badName")) : undefined;
    if (saving && isExistingFile(here, file)) {
      confirming.current = true;
      const replace = await dialogs.confirm(t("picker.replaceTitle"), t("picker.replaceMessage", { name: file, folder: here.path }), t("picker.replace"), t("dialogs.cancel"), true);
      confirming.current = false;
      if (!replace) return nameField.current?.focus();
    }
    rememberFolder(request.kind, here.path);
    finish(joinPath(here.path, file));
  };

  const select = (e: FolderEntry) => {
    if (e.folder) return;
    setChosen(e.name);
    if (saving) setName(e.name);
  };
  const activate = (e: FolderEntry) => {
    if (!e.folder) {
      select(e);
      return void pick(e.name);
    }
    if (listing) void go(joinPath(listing.path, e.name));
  };

  const keys = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keys.current = (e: KeyboardEvent) => {
    const root = box.current;
    if (confirming.current || !root) return;
    // No key reaches the window's own shortcuts while the dialog is up; typing and pressing stay as they are.
    e.stopPropagation();
    const target = e.target as HTMLElement;
    if (e.key === "Escape") {
      e.preventDefault();
      return finish("");
    }
    if (e.key === "Tab") {
      e.preventDefault();
      const items = [...root.querySelectorAll<HTMLElement>("input, button:not([disabled])")];
      const i = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i < 0 || i === items.length - 1 ? 0 : i + 1;
      return items[next]?.focus();
    }
    if (!root.contains(target)) return e.preventDefault();
    const row = target.dataset.row;
    if ((e.key === "ArrowDown" || e.key === "ArrowUp") && row !== undefined) {
      e.preventDefault();
      const next = root.querySelector<HTMLElement>(`[data-row="${Number(row) + (e.key === "ArrowDown" ? 1 : -1)}"]`);
      return next?.focus();
    }
    if (e.key !== "Enter" || e.isComposing) return;
    if (row !== undefined) {
      e.preventDefault();
      const entry = listing?.entries[Number(row)];
      if (entry) activate(entry);
    } else if (target.dataset.testid === "path-dialog-path") {
      e.preventDefault();
      void typedFolder().then((r) => r && "file" in r && finish(r.file));
    } else if (target.tagName === "INPUT") {
      e.preventDefault();
      void pick();
    }
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  const canPick = !!listing && (saving ? name.trim() !== "" : chosen !== null);
  return (
    <div className="quit-overlay path-overlay" onMouseDown={stop} onPointerDown={stop}>
      <div className="quit-modal path-dialog" role="dialog" aria-modal="true" aria-label={t(saving ? kind.saveTitle : kind.openTitle)} ref={box} data-testid="path-dialog">
        <div className="quit-head">{t(saving ? kind.saveTitle : kind.openTitle)}</div>
        <div className="path-bar">
          <button className="quit-btn" data-testid="path-dialog-up" title={t("picker.up")} aria-label={t("picker.up")} disabled={!listing?.parent} onClick={() => listing && void go(listing.parent)}>
            ↑
          </button>
          <button className="quit-btn" data-testid="path-dialog-home" title={t("picker.home")} aria-label={t("picker.home")} onClick={() => void go("")}>
            ~
          </button>
          <input className="path-field" data-testid="path-dialog-path" aria-label={t("picker.folder")} value={pathText} spellCheck={false} onChange={(e) => setPathText(e.target.value)} />
        </div>
        {error && (
          <div className="path-error" role="alert" data-testid="path-dialog-error">
            {error}
          </div>
        )}
        <div className="path-list" role="listbox" aria-label={t("picker.folder")}>
          {listing?.entries.map((e, i) => (
            <button
              key={e.name + (e.folder ? "/" : "")}
              role="option"
              aria-selected={!e.folder && e.name === chosen}
              className={`path-row${e.folder ? " folder" : ""}${!e.folder && e.name === chosen ? " chosen" : ""}`}
              data-row={i}
              data-testid={e.folder ? "path-dialog-folder" : "path-dialog-file"}
              onClick={() => select(e)}
              onDoubleClick={() => activate(e)}
            >
              <span className="path-icon">{e.folder ? <Icon name="folder" size={14} /> : null}</span>
              <span className="path-name">{e.name}</span>
              <span className="path-size">{e.folder ? "" : sizeText(e.size)}</span>
            </button>
          ))}
          {listing && listing.entries.length === 0 && <div className="path-empty">{t("picker.empty")}</div>}
        </div>
        <div className="path-filter">{t("picker.shows", { filter: filterLabel(t(kind.filter), kind.extensions) })}</div>
        {saving && (
          <label className="path-name-row">
            <span>{t("picker.name")}</span>
            <input ref={nameField} className="path-field" data-testid="path-dialog-name" value={name} spellCheck={false} onChange={(e) => setName(e.target.value)} />
          </label>
        )}
        <div className="quit-actions">
          <span className="quit-spacer" />
          <button className="quit-btn" data-testid="path-dialog-cancel" onClick={() => finish("")}>
            {t("dialogs.cancel")}
          </button>
          <button className="quit-btn primary" data-testid="path-dialog-ok" disabled={!canPick} onClick={() => void pick()}>
            {t(saving ? "picker.save" : "picker.open")}
          </button>
        </div>
      </div>
    </div>
  );
}
