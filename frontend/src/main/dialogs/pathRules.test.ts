import { describe, expect, it } from "vitest";
import { fileNameToSave, filterLabel, isExistingFile, joinPath, readListing, sizeText, splitFilePath } from "./pathRules";

describe("page file dialog rules", () => {
  it.each([
    ["/home/op/Shows/Gala.ksrn", { folder: "/home/op/Shows", name: "Gala.ksrn" }],
    ["/Gala.json", { folder: "/", name: "Gala.json" }],
    ["/home/op/Shows", null],
    ["Shows/Gala.ksrn", null],
    ["/home/op/.ksrn", null],
  ])("reads the typed path %j as a file %j", (typed, want) => expect(splitFilePath(typed, ["ksrn", "json"])).toEqual(want));

  it("names a file to save with the dialog's extension, refusing what names no file here", () => {
    const cases: [string, string[], string | null][] = [
      ["Gig", ["ksrn", "json"], "Gig.ksrn"],
      ["  Gig 2  ", ["ksrn", "json"], "Gig 2.ksrn"],
      ["Gig.KSRN", ["ksrn", "json"], "Gig.KSRN"],
      ["show.json", ["ksrn", "json"], "show.json"],
      ["show.json.bak", ["ksrn", "json"], "show.json.bak.ksrn"],
      [".ksrn", ["ksrn"], ".ksrn.ksrn"],
      ["a.b", [], "a.b"],
      ["", ["ksrn"], null],
      ["   ", ["ksrn"], null],
      [".", ["ksrn"], null],
      ["..", ["ksrn"], null],
      ["sub/Gig", ["ksrn"], null],
      ["/etc/passwd", ["ksrn"], null],
      ["a\0b", ["ksrn"], null],
    ];
    for (const [typed, exts, want] of cases) expect(fileNameToSave(typed, exts), JSON.stringify(typed)).toBe(want);
  });

  it("joins a folder and a name, also at the root", () => {
    expect(joinPath("/home/show", "Gig.ksrn")).toBe("/home/show/Gig.ksrn");
    expect(joinPath("/", "Gig.ksrn")).toBe("/Gig.ksrn");
  });

  it("reads only a listing the host could have sent", () => {
    const good = { path: "/s", parent: "/", entries: [{ name: "a", folder: true, size: 0 }, { name: "b.ksrn", folder: false, size: 12 }, { name: "" }, null, { name: "c", size: "x" }] };
    expect(readListing(good)).toEqual({
      path: "/s",
      parent: "/",
      entries: [
        { name: "a", folder: true, size: 0 },
        { name: "b.ksrn", folder: false, size: 12 },
        { name: "c", folder: false, size: 0 },
      ],
    });
    for (const bad of [null, "x", {}, { path: "rel", entries: [] }, { path: "/s" }]) expect(readListing(bad)).toBeNull();
    expect(readListing({ path: "/", entries: [] })?.parent).toBe("");
  });

  it("sees an existing file, not a folder of that name", () => {
    const l = readListing({ path: "/s", parent: "/", entries: [{ name: "Gig.ksrn", folder: false, size: 1 }, { name: "Set.ksrn", folder: true, size: 0 }] });
    expect(isExistingFile(l, "Gig.ksrn")).toBe(true);
    expect(isExistingFile(l, "gig.ksrn")).toBe(false);
    expect(isExistingFile(l, "Set.ksrn")).toBe(false);
    expect(isExistingFile(null, "Gig.ksrn")).toBe(false);
  });

  it("labels the filter and the sizes", () => {
    expect(filterLabel("Kestrune Project", ["ksrn", "json"])).toBe("Kestrune Project (.ksrn, .json)");
    expect(filterLabel("Any", [])).toBe("Any");
    const sizes: [number, string][] = [[0, "0 B"], [1023, "1023 B"], [1536, "1.5 KB"], [10 * 1024, "10 KB"], [5 * 1024 ** 3, "5.0 GB"]];
    for (const [n, want] of sizes) expect(sizeText(n)).toBe(want);
  });
});
