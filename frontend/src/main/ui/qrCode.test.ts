import { describe, expect, it, vi } from "vitest";
import { encodeQr, loadQrEncoder, qrImageOptions, type QrEncoder } from "./qrCode";

describe("QR code images", () => {
  it.each([
    [undefined, 264],
    [140, 280],
    [110, 220],
    [360, 720],
    [0, 264],
    [-5, 264],
    ["abc", 264],
    [110.4, 220],
  ])("a code shown at %j is drawn %i pixels wide, margin 4, level M, black on white", (size, width) => {
    expect(qrImageOptions(size)).toEqual({ width, margin: 4, errorCorrectionLevel: "M", color: { dark: "#000000", light: "#ffffff" } });
  });

  it("encodes an address with the real encoder", async () => {
    const url = await encodeQr("http://192.168.1.20:4040", 132);
    expect(url).toMatch(/^data:image\/png;base64,/);
    expect(await loadQrEncoder()).toBe(await loadQrEncoder());
  });

  it("answers null for an empty text, a text too long for a code, a failing encoder or one that cannot be fetched", async () => {
    expect(await encodeQr("", 132)).toBeNull();
    expect(await encodeQr("x".repeat(5000), 132)).toBeNull();
    const failing: QrEncoder = { toDataURL: () => Promise.reject(new Error("bad")) };
    expect(await encodeQr("a", 132, async () => failing)).toBeNull();
    expect(await encodeQr("a", 132, () => Promise.reject(new Error("offline")))).toBeNull();
    const odd = { toDataURL: vi.fn(async () => "javascript:x") };
    expect(await encodeQr("a", 50, async () => odd)).toBeNull();
    expect(odd.toDataURL).toHaveBeenCalledWith("a", expect.objectContaining({ width: 100 }));
  });
});
