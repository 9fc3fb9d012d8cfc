// The window title: a dot when unsaved, the project's display name, then the product name.
export function windowTitle(displayName: string, dirty: boolean): string {
  return `${dirty ? "• " : ""}${displayName} — Kestrune`;
}

// File name proposed by Save As: characters that file systems refuse become "-", then ".ksrn".
export function proposedFileName(name: string): string {
  return `${name.replace(/[\\/:*?"<>|]+/g, "-")}.ksrn`;
}

export function withProjectExtension(path: string): string {
  return /\.(ksrn|json)$/i.test(path) ? path : `${path}.ksrn`;
}
