import { describe, expect, it, vi } from "vitest";
import { audioRefId, audioRefsIn, isAudioFile, isAudioRef, makeAudioRef, mimeOf } from "./audioRefs";
import { bytesOf, createAudioStore, READ_PIECE_BYTES } from "./audioStore";

describe("audio references", () => {
  it.each([
    ["@@AUDIO:@@", null],
    ["@@AUDIO:a@@", null],
    ["@@AUDIO:a1@@", "a1"],
    ["@@AUDIO:t12@@", "t12"],
    ["@@AUDIO:A1@@", null],
    ["@@AUDIO:a1x@@", null],
    ['@@AUDIO:a1@@", "x', null],
    [42, null],
  ])("%j", (v, id) => {
    expect(audioRefId(v)).toBe(id);
    expect(isAudioRef(v)).toBe(id !== null);
  });

  it("makes references and finds them in a document", () => {
    expect(makeAudioRef("a7")).toBe("@@AUDIO:a7@@");
    const doc = { musicLibrary: [{ dataUrl: "@@AUDIO:a1@@" }, { dataUrl: "data:audio/wav;base64,AA" }], clips: { k: { audioData: "@@AUDIO:a2@@" }, j: { audioData: "@@AUDIO:a1@@" } } };
    expect([...audioRefsIn(doc)].sort()).toEqual(["a1", "a2"]);
  });

  it.each([
    [{ name: "take.OPUS" }, "audio/ogg", true],
    [{ name: "noise.xyz" }, "audio/mpeg", false],
    [{ name: "x.aif" }, "audio/aiff", true],
    [{ name: "x.bin", type: "audio/flac" }, "audio/flac", true],
  ])("%j", (file, mime, audio) => {
    expect(mimeOf(file)).toBe(mime);
    expect(isAudioFile(file)).toBe(audio);
  });
});

describe("resolving addresses", () => {
  it("caches per id, lists missing ids, and releases addresses after the delay", async () => {
    const created: string[] = [];
    const revoked: string[] = [];
    const bridge = {
      isDesktop: true,
      audioPut: vi.fn(),
      audioAnalyze: vi.fn(),
      audioGet: vi.fn(async (id: unknown) => (id === "a1" ? { bytes: new Uint8Array([1]), mime: "", size: 1 } : null)),
    };
    const later: (() => void)[] = [];
    const store = createAudioStore(
      bridge as never,
      { create: (_b, mime) => (created.push(mime), `blob:${created.length}`), revoke: (u) => void revoked.push(u) },
      (fn) => void later.push(fn),
    );
    const doc = { musicLibrary: [{ dataUrl: "@@AUDIO:a1@@" }, { dataUrl: "@@AUDIO:a9@@" }] };
    expect(await store.resolveAudioUrls(doc)).toEqual({ urls: { a1: "blob:1" }, missing: ["a9"] });
    expect(created).toEqual(["audio/mpeg"]);
    await store.resolveAudioUrls(doc);
    expect(bridge.audioGet).toHaveBeenCalledTimes(3);
    store.revokeBlobUrls(["blob:1", "blob:1"]);
    expect(store.cache.size).toBe(0);
    expect(revoked).toEqual([]);
    later.forEach((f) => f());
    expect(revoked).toEqual(["blob:1"]);
  });
});

describe("reading a song's bytes", () => {
  it.each([
    ["an empty file", 0, 0],
    ["exactly one piece", 8, 1],
    ["two and a half pieces", 20, 3],
  ])("%s is read a piece at a time, the bytes in order", async (_n, size, pieces) => {
    const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 7) % 251);
    const file = new Blob([bytes]);
    const slice = vi.spyOn(file, "slice");
    expect(await bytesOf(file, 8)).toEqual(bytes);
    expect(slice.mock.calls.map(([from]) => from)).toEqual(Array.from({ length: pieces }, (_, i) => i * 8));
  });

  it("reads 4 MiB a piece unless told", async () => {
    const file = new Blob([new Uint8Array(READ_PIECE_BYTES + 1)]);
    const slice = vi.spyOn(file, "slice");
    expect((await bytesOf(file)).length).toBe(READ_PIECE_BYTES + 1);
    expect(slice.mock.calls).toEqual([[0, READ_PIECE_BYTES], [READ_PIECE_BYTES, 2 * READ_PIECE_BYTES]]);
  });
});
