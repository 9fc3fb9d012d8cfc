// What both of the page's song decoders share: the rate a song is scanned at, how many peaks its overview holds,
// and how many samples the page examines before it gives the interface a turn.
export const SCAN_RATE = 11025;
export const PEAK_COUNT = 1600;
export const YIELD_EVERY_SAMPLES = 4_000_000;
