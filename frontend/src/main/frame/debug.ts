// Debug switches: the `__KSRN__` global (query "debug" or "ksrn.debug" = "1") and the fault switch that makes a
// region fail to render on purpose (query "fault=root" or "fault=<region>"), honoured only in debug mode.
export function debugEnabled(): boolean {
  try {
    return new URLSearchParams(window.location.search).has("debug") || window.localStorage.getItem("ksrn.debug") === "1";
  } catch {
    return false;
  }
}

let faultConsumed = false;

// The named region throws once per page load (so Retry and the automatic restore can recover).
export function faultFor(region: string): boolean {
  if (faultConsumed || !debugEnabled()) return false;
  const want = new URLSearchParams(window.location.search).get("fault");
  if (want !== region) return false;
  faultConsumed = new URLSearchParams(window.location.search).get("faultOnce") !== "0";
  return true;
}

export function FaultPoint({ region }: { region: string }) {
  if (faultFor(region)) throw new Error(`forced render failure: ${region}`);
  return null;
}
