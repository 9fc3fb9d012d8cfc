// Test and benchmark signal of the page reader's decoder.
// A biphase-mark LTC signal of consecutive frames, the way a tape machine writes it.
export function ltcSignal(start: { h: number; m: number; s: number; f: number }, frames: number, fps: number, rate: number, drop = false) {
  const perBit = rate / fps / 80;
  const out: number[] = [];
  let level = 0.5;
  let { h, m, s, f } = start;
  for (let n = 0; n < frames; n++) {
    const bits = new Array<number>(80).fill(0);
    const put = (at: number, v: number, len: number) => {
      for (let i = 0; i < len; i++) bits[at + i] = (v >> i) & 1;
    };
    put(0, f % 10, 4), put(8, Math.floor(f / 10), 2), put(16, s % 10, 4), put(24, Math.floor(s / 10), 3);
    put(32, m % 10, 4), put(40, Math.floor(m / 10), 3), put(48, h % 10, 4), put(56, Math.floor(h / 10), 2);
    bits[10] = drop ? 1 : 0;
    [0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1].forEach((b, i) => (bits[64 + i] = b));
    for (const b of bits) {
      level = -level;
      const halfLen = Math.round(perBit / 2);
      for (let i = 0; i < halfLen; i++) out.push(level);
      if (b) level = -level;
      for (let i = 0; i < Math.round(perBit) - halfLen; i++) out.push(level);
    }
    if (++f >= fps) ((f = 0), ++s >= 60 && ((s = 0), ++m >= 60 && ((m = 0), (h = (h + 1) % 24))));
  }
  return out;
}
