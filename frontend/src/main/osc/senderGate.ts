// The page's sender check for OSC that changes the show: the rules of senders.ts over the current outputs, the
// addresses their host names stood for (looked up once whenever an ON output's host name appears), and the
// monitor line for a sender that is ignored.
import { t } from "../../shared/texts/lang";
import { namesToResolve, senderAccepted, senderRules, shownText, type SenderOutput } from "./senders";

export const IGNORED_LINE_GAP_MS = 2000;
const IGNORED_TABLE_LIMIT = 200;
const SHOWN_FROM_MAX = 32;
const SHOWN_ADDRESS_MAX = 96;
const ADDRESSES_MAX = 8;

export interface SenderGateEnv {
  outputs(): readonly SenderOutput[];
  localIps(): readonly string[];
  // `osc_route_check`, whose answer carries the host's `addresses`.
  routeCheck(host: string): Promise<unknown>;
  log(mark: string, text: string): void;
  now(): number;
}

export interface SenderGate {
  accepts(from: unknown): boolean;
  // Lists a message of a sender that is not accepted (one line per sender per 2 s).
  refuse(from: unknown, address: unknown): void;
  // Looks up the host names of ON outputs not looked up yet; names no longer used are forgotten.
  resolveNames(): void;
}

export function createSenderGate(env: SenderGateEnv): SenderGate {
  const resolved: Record<string, string[]> = {};
  const asked = new Set<string>();
  const listedAt = new Map<string, number>();

  return {
    accepts: (from) => senderAccepted(from, senderRules(env.outputs(), resolved, env.localIps())),

    refuse(from, address) {
      const shown = shownText(from, SHOWN_FROM_MAX);
      const now = env.now();
      if (now - (listedAt.get(shown) ?? -Infinity) < IGNORED_LINE_GAP_MS) return;
      if (!listedAt.has(shown) && listedAt.size >= IGNORED_TABLE_LIMIT) listedAt.clear();
      listedAt.set(shown, now);
      env.log("!", t("monitor.senderIgnored", { from: shown || "?", address: shownText(address, SHOWN_ADDRESS_MAX) }));
    },

    resolveNames() {
      const names = namesToResolve(env.outputs());
      for (const name of [...asked]) {
        if (names.includes(name)) continue;
        asked.delete(name);
        delete resolved[name];
      }
      for (const name of names) {
        if (asked.has(name)) continue;
        asked.add(name);
        env.routeCheck(name).then(
          (answer) => {
            const list = (answer as { addresses?: unknown } | null)?.addresses;
            if (asked.has(name)) resolved[name] = Array.isArray(list) ? list.filter((a): a is string => typeof a === "string").slice(0, ADDRESSES_MAX) : [];
          },
          () => {
            if (asked.has(name)) resolved[name] = [];
          },
        );
      }
    },
  };
}
