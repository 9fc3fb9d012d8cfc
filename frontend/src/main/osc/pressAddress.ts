// The button-like controls of Resolume: a message with a non-zero argument is a press, 0 the release.
const PRESS = ["connect", "select", "clear", "connectspecificclip", "connectspecificcolumn", "connectnextcolumn", "connectprevcolumn", "connectnextclip", "connectprevclip", "tempotap", "resync"];

// The monitor also treats "disconnectall" as a press; learn does not.
export function isPressAddress(lower: string, withDisconnectAll = false): boolean {
  const slash = lower.lastIndexOf("/");
  if (slash < 0) return false;
  const last = lower.slice(slash + 1);
  return PRESS.includes(last) || (withDisconnectAll && last === "disconnectall");
}
