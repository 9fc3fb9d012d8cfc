// QR codes: the encoder is a chunk of its own, fetched when the first code is drawn. A code shown at s pixels is
// drawn at twice that width, so it stays sharp on high-density screens.
export const QR_DEFAULT_SIZE = 132;

export interface QrImageOptions {
  width: number;
  margin: number;
  errorCorrectionLevel: "M";
  color: { dark: string; light: string };
}

export interface QrEncoder {
  toDataURL(text: string, options: QrImageOptions): Promise<string>;
}

// A size that is not a positive number draws at the default size.
export function qrDisplaySize(size: unknown): number {
  const n = Number(size);
  return Number.isFinite(n) && n > 0 ? Math.round(n) : QR_DEFAULT_SIZE;
}

export function qrImageOptions(size: unknown): QrImageOptions {
  return { width: 2 * qrDisplaySize(size), margin: 4, errorCorrectionLevel: "M", color: { dark: "#000000", light: "#ffffff" } };
}

let encoder: Promise<QrEncoder> | null = null;

// One fetch for the page; a failed fetch is tried again at the next code.
export function loadQrEncoder(): Promise<QrEncoder> {
  encoder ??= import("qrcode").then(
    (m) => ((m as { default?: QrEncoder }).default ?? m) as QrEncoder,
    (e: unknown) => {
      encoder = null;
      throw e;
    },
  );
  return encoder;
}

// The image address of a code, or null when the text cannot be encoded or the encoder cannot be fetched.
export async function encodeQr(text: string, size: unknown, load: () => Promise<QrEncoder> = loadQrEncoder): Promise<string | null> {
  if (!text) return null;
  try {
    const url = await (await load()).toDataURL(text, qrImageOptions(size));
    return typeof url === "string" && url.startsWith("data:image/") ? url : null;
  } catch {
    return null;
  }
}
