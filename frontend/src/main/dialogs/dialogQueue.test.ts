import { describe, expect, it } from "vitest";
import { buttonLayout, createDialogQueue, enterChoice, escapeChoice, type DialogRequest } from "./dialogQueue";

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("dialog queue", () => {
  it("merges two identical one-button notices", async () => {
    const q = createDialogQueue();
    let shown: DialogRequest[] = [];
    q.subscribe((l) => (shown = l));
    const a = q.alert("T", "M");
    const b = q.alert("T", "M");
    expect(shown).toHaveLength(1);
    q.resolve(shown[0]!.id, enterChoice(shown[0]!));
    expect(await Promise.all([a, b])).toEqual(["ok", "ok"]);
    expect(shown).toHaveLength(0);
  });

  it("answers a confirm at once with no when 21 requests are queued", async () => {
    const q = createDialogQueue();
    for (let i = 0; i < 21; i++) void q.alert("T", String(i));
    await expect(q.confirm("X", "Y")).resolves.toBe(false);
  });

  it("ids start at 1 and default to one OK button", () => {
    const q = createDialogQueue();
    let shown: DialogRequest[] = [];
    q.subscribe((l) => (shown = l));
    void q.show({ message: "m", buttons: [] });
    expect(shown[0]).toMatchObject({ id: 1, kind: "info", buttons: [{ id: "ok", label: "OK", primary: true }] });
  });

  it("a throwing listener does not break the queue", async () => {
    const q = createDialogQueue();
    q.subscribe(() => {
      throw new Error("x");
    });
    let shown: DialogRequest[] = [];
    q.subscribe((l) => (shown = l));
    const p = q.alert("a", "b");
    q.resolve(shown[0]!.id, "ok");
    await flush();
    await expect(p).resolves.toBe("ok");
  });
});

describe("keys and layout", () => {
  const q = createDialogQueue();
  let shown: DialogRequest[] = [];
  q.subscribe((l) => (shown = l));

  it("unsaved prompt: Enter saves, Escape cancels, Don't save at the left", () => {
    void q.unsaved("You lose them.", "");
    const req = shown.at(-1)!;
    expect(req.message).toBe('Project "Untitled" has UNSAVED changes.\n\nYou lose them.');
    expect([enterChoice(req), escapeChoice(req)]).toEqual(["save", "cancel"]);
    const { left, right } = buttonLayout(req);
    expect([left.map((b) => b.label), right.map((b) => b.label)]).toEqual([["Don't save"], ["Cancel", "Save and continue"]]);
  });

  it("danger confirm: Enter picks the safe button, not the destructive one", () => {
    void q.confirm("Delete", "Sure?", "Delete", "Keep", true);
    const req = shown.at(-1)!;
    expect(req.buttons.some((b) => b.primary)).toBe(false);
    expect([enterChoice(req), escapeChoice(req)]).toEqual(["no", "no"]);
    expect(buttonLayout(req).left.map((b) => b.id)).toEqual(["yes"]);
  });

  it("Escape with two primary buttons answers the last", () => {
    const req: DialogRequest = { id: 9, kind: "info", title: "", message: "", buttons: [{ id: "a", label: "A", primary: true }, { id: "b", label: "B", primary: true }] };
    expect(escapeChoice(req)).toBe("b");
    expect(enterChoice(req)).toBe("a");
  });
});
