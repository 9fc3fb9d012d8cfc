// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { t } from "../../shared/texts/lang";
import { useStore } from "../store/store";
import { OscMonitorPanel } from "./OscMonitorPanel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const entry = (id: string, msg: string) => ({ id, t: Date.now(), dir: "←", msg });
const rows = () => [...document.querySelectorAll('[data-testid="monitor-row"] .mon-text')].map((e) => e.textContent);
const click = (id: string) => act(() => (document.querySelector(`[data-testid="${id}"]`) as HTMLElement).click());

describe("the OSC monitor panel", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("pause keeps the shown rows through a clear and new lines until resume", async () => {
    useStore.setState({ oscLog: [entry("a", "/one 1"), entry("b", "/two 2")] });
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(() => root.render(<OscMonitorPanel />));
    expect(rows()).toEqual(["/one 1", "/two 2"]);

    await click("monitor-pause");
    expect(document.querySelector('[data-testid="monitor-pause"]')!.textContent).toBe(t("monitor.resume"));
    await click("monitor-clear");
    expect(useStore.getState().oscLog).toEqual([]);
    await act(() => useStore.setState({ oscLog: [entry("c", "/three 3")] }));
    expect(rows()).toEqual(["/one 1", "/two 2"]);

    await click("monitor-pause");
    expect(rows()).toEqual(["/three 3"]);
    await click("monitor-clear");
    expect(rows()).toEqual([]);
    expect(document.querySelector('[data-testid="monitor-empty"]')!.textContent).toBe(t("monitor.noTraffic"));
    await act(() => root.unmount());
  });
});
