import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { t } from "../../shared/texts/lang";
import { formatTc } from "../../shared/timecode";
import { RecordedOscView, type RecOscInfo } from "./RecordedOscView";

const FPS = 25;
const render = (info: RecOscInfo | null, mode = "trigger") => renderToStaticMarkup(<RecordedOscView info={info} mode={mode} startFrame={250} endFrame={300} fps={FPS} />);
// The text of the element with this data-testid, tags removed.
const part = (html: string, id: string) => {
  const m = new RegExp(`data-testid="${id}"[^>]*>(.*?)</div>(?=<div class="rec-osc-|</div>$)`).exec(html);
  return m ? m[1]!.replace(/<[^>]+>/g, "").replace(/&gt;/g, ">").replace(/&quot;/g, '"') : null;
};
// The send list's lines: it is the block's last part.
const sendList = (html: string) => html.slice(html.indexOf('data-testid="rec-osc-send"')).replace(/<\/div>/g, "\n").replace(/<[^>]+>/g, "").replace(/&gt;/g, ">");
const hold: RecOscInfo = {
  send: [
    { at: "start", address: "/composition/layers/1/clips/2/connect", args: [{ type: "int", value: 1 }] },
    { at: "end", address: "/composition/layers/1/clips/2/connect", args: [{ type: "int", value: 0 }] },
  ],
  rule: "state",
  by: "piano",
  press: { address: "/composition/layers/1/clips/2/connect", value: 1, seen: true },
  release: { address: "/composition/layers/1/clips/2/connect", value: 0 },
};

describe("the recorded-OSC view", () => {
  it("shows nothing without a summary", () => {
    expect(render(null)).toBe("");
  });

  it.each([
    ["hold", "Piano"],
    ["float", "Float"],
    ["trigger", "Trigger"],
    [undefined, "Trigger"],
  ])("a %s cue's lamp reads %s", (mode, label) => {
    expect(part(render(hold, mode as string), "rec-osc-mode")).toBe(label);
  });

  it("a hold cue recorded by piano: the rule line and the send list with the clip's timecodes", () => {
    const html = render(hold, "hold");
    expect(part(html, "rec-osc-rule")).toBe(t("recosc.ruleStatePiano", { v: "0", mode: "Piano" }));
    const send = sendList(html);
    expect(send).toContain(`▼ ${formatTc(250, FPS)}\u00a0/composition/layers/1/clips/2/connect 1`);
    expect(send).toContain(`▲ ${formatTc(300, FPS)}\u00a0/composition/layers/1/clips/2/connect 0`);
    expect(html).toContain(t("recosc.clipStopped"));
    expect(html).not.toContain(t("recosc.noEcho"));
  });

  it("missing: only the warning before the send list", () => {
    const html = render({ ...hold, missing: true, send: [] }, "hold");
    expect(part(html, "rec-osc-missing")).toBe(t("recosc.missing").replace(/\*\*/g, ""));
    expect(html).not.toContain('data-testid="rec-osc-rule"');
    expect(html).not.toContain(t("recosc.reported"));
    expect(html.indexOf("rec-osc-missing")).toBeLessThan(html.indexOf("rec-osc-send"));
  });

  it("a press Resolume did not answer, a trigger rule and a curve", () => {
    const html = render({
      ...hold,
      by: "trigger",
      press: { ...hold.press, seen: false },
      send: [{ at: "curve", address: "/composition/layers/1/video/opacity", args: [{ type: "float", value: 0.25 }], to: [{ type: "float", value: 1 }], n: 4 }],
    });
    expect(html).toContain(t("recosc.noEcho"));
    expect(part(html, "rec-osc-rule")).toBe(t("recosc.ruleStateTrigger"));
    expect(sendList(html)).toContain(`∿ ${formatTc(250, FPS)} → ${formatTc(300, FPS)}\u00a0/composition/layers/1/video/opacity 0.2500 → 1.0000 (${t("recosc.points", { n: 4 })})`);
  });

  it("a float recorded from Resolume reports its range", () => {
    const html = render({ rule: "float", float: { fromResolume: true, address: "/composition/master", from: 0.1, to: 0.75, n: 12 }, send: [] }, "float");
    expect(html).toContain(`${t("recosc.reported")} /composition/master 0.1000 → 0.7500 (${t("recosc.points", { n: 12 })})`);
    expect(part(html, "rec-osc-rule")).toBe(t("recosc.ruleFloat"));
  });
});
