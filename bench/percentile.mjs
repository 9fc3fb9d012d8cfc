// The p-th percentile of a list of numbers (the entry at floor(p% of the count), at most the last); NaN when empty.
export const percentile = (xs, p) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))] : NaN);
// The same as text with three decimals, "n/a" when empty.
export const pct = (xs, p) => (xs.length ? percentile(xs, p).toFixed(3) : "n/a");
