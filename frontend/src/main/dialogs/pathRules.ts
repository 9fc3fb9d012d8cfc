// Rules of the page's own file dialog (the host lists the folders; the page picks and names): the host's
// answer read defensively, paths joined, names checked and given the dialog's extension.

export interface FolderEntry {
  name: string;
  folder: boolean;
  size: number;
}
export interface FolderListing {
  path: string;
  parent: string; // "" at the root
  entries: FolderEntry[];
}

// The host's listing, or null when the answer is not one.
export function readListing(answer: unknown): FolderListing | null {
  const a = answer as Partial<FolderListing> | null;
  if (!a || typeof a.path !== "string" || !a.path.startsWith("/") || !Array.isArray(a.entries)) return null;
  const entries = a.entries
    .filter((e): e is FolderEntry => !!e && typeof e.name === "string" && e.name !== "")
    .map((e) => ({ name: e.name, folder: e.folder === true, size: Number.isFinite(e.size) ? Math.max(0, e.size) : 0 }));
  return { path: a.path, parent: typeof a.parent === "string" ? a.parent : "", entries };
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

const hasExtension = (name: string, extensions: readonly string[]) => {
  const lower = name.toLowerCase();
  return extensions.some((e) => lower.endsWith(`.${e.toLowerCase()}`) && lower.length > e.length + 1);
};

// A typed file name as saved: trimmed, and with the dialog's first extension unless it has one of them.
// Null for a name that cannot name a file in the folder shown ("", ".", "..", a "/" or a NUL in it).
export function fileNameToSave(typed: string, extensions: readonly string[]): string | null {
  const name = typed.trim();
  if (name === "" || name === "." || name === ".." || /[/\0]/.test(name)) return null;
  return extensions.length === 0 || hasExtension(name, extensions) ? name : `${name}.${extensions[0]}`;
}

// A typed absolute path that names a file of the dialog's kind, split into its folder and name; null otherwise.
export function splitFilePath(typed: string, extensions: readonly string[]): { folder: string; name: string } | null {
  const slash = typed.lastIndexOf("/");
  const name = typed.slice(slash + 1);
  if (!typed.startsWith("/") || extensions.length === 0 || !hasExtension(name, extensions)) return null;
  return { folder: typed.slice(0, slash) || "/", name };
}

export function isExistingFile(listing: FolderListing | null, name: string): boolean {
  return !!listing?.entries.some((e) => !e.folder && e.name === name);
}

// "Kestrune Project (.ksrn, .json)"
export function filterLabel(name: string, extensions: readonly string[]): string {
  return extensions.length ? `${name} (${extensions.map((e) => `.${e}`).join(", ")})` : name;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let v = bytes / 1024;
  let i = 0;
  for (; v >= 1024 && i < units.length - 1; i++) v /= 1024;
  return `${v < 10 ? v.toFixed(1) : Math.round(v)} ${units[i]}`;
}
