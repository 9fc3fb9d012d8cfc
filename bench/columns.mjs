// Runs `run(binary)` on KSRN_BIN_BEFORE first when it is set, then on KSRN_BIN, and prints the figures of both
// side by side: one row per figure, `title` above them.
export async function beforeAndAfter(run, title, width = 48) {
  const columns = [];
  const now = process.env.KSRN_BIN;
  if (process.env.KSRN_BIN_BEFORE) columns.push(["before", await run(process.env.KSRN_BIN_BEFORE)]);
  columns.push([process.env.KSRN_BIN_BEFORE ? "after" : "now", await run(now)]);
  if (title) console.log(title);
  console.log(`  ${"".padEnd(width)}${columns.map(([name]) => name.padStart(12)).join("")}`);
  for (const row of Object.keys(columns[0][1])) console.log(`  ${row.padEnd(width)}${columns.map(([, r]) => String(r[row]).padStart(12)).join("")}`);
}
