// The figures of one bench as columns side by side: one row per figure, one column per binary (and host).

// `run(binary)` on `before` first when it is given, then on `now`: the columns [name, {row: figure}], named
// "before" and "after" (else "now"), after `prefix` when one is given.
export async function columnsOf(run, { now = process.env.KSRN_BIN, before = process.env.KSRN_BIN_BEFORE, prefix = "" } = {}) {
  const named = (name) => (prefix ? `${prefix} ${name}` : name);
  const columns = [];
  if (before) columns.push([named("before"), await run(before)]);
  columns.push([before ? named("after") : prefix || "now", await run(now)]);
  return columns;
}

// `title` above the rows of the first column's figures, each with every column's value.
export function printColumns(title, columns, width = 48) {
  const pads = columns.map(([name]) => Math.max(12, name.length + 2));
  if (title) console.log(title);
  console.log(`  ${"".padEnd(width)}${columns.map(([name], k) => name.padStart(pads[k])).join("")}`);
  for (const row of Object.keys(columns[0][1])) console.log(`  ${row.padEnd(width)}${columns.map(([, r], k) => String(r[row]).padStart(pads[k])).join("")}`);
}

// Runs `run(binary)` on KSRN_BIN_BEFORE first when it is set, then on KSRN_BIN, and prints the figures of both
// side by side: one row per figure, `title` above them.
export async function beforeAndAfter(run, title, width = 48) {
  printColumns(title, await columnsOf(run), width);
}
