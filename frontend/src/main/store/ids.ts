// Identifiers: random texts over a 64-character alphabet, one cryptographic random byte per character.
export const ID_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

export type RandomBytes = (n: number) => Uint8Array;

const cryptoBytes: RandomBytes = (n) => crypto.getRandomValues(new Uint8Array(n));

export function newId(length: number, random: RandomBytes = cryptoBytes): string {
  let out = "";
  for (const b of random(length)) out += ID_ALPHABET[b & 63];
  return out;
}

// 8 characters: folders, cues, clips, music items. 6: tracks, OSC outputs and inputs, presets, log and note entries.
export const longId = () => newId(8);
export const shortId = () => newId(6);
