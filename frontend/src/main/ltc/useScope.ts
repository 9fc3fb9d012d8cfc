// Subscribes a view to the window's scope poller for as long as it is mounted.
import { useEffect, useRef } from "react";
import type { ScopeAnswer } from "../../shared/scope";
import { scopePoller } from ".";

export function useScope(onAnswer: (a: ScopeAnswer | null) => void): void {
  const latest = useRef(onAnswer);
  latest.current = onAnswer;
  useEffect(() => scopePoller.subscribe((a) => latest.current(a)), []);
}
