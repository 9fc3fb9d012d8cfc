// CPU time (ms, user and system) used so far by every Chromium process this Node process started: the browser, its
// renderers, the GPU process (software compositing under --disable-gpu) and its utilities. Linux only.
import { readFileSync, readdirSync } from "node:fs";

const TICK_MS = 10; // USER_HZ is 100 on Linux

function fields(pid) {
  try {
    const s = readFileSync(`/proc/${pid}/stat`, "utf8");
    return s.slice(s.lastIndexOf(")") + 2).split(" ");
  } catch {
    return null; // gone meanwhile
  }
}

export function browserCpuMs() {
  const children = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    const f = fields(d);
    if (!f) continue;
    const parent = Number(f[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(d));
  }
  let ms = 0;
  const walk = (pid) => {
    for (const c of children.get(pid) ?? []) {
      let cmd = "";
      try {
        cmd = readFileSync(`/proc/${c}/cmdline`, "utf8");
      } catch {}
      const f = /chrom/.test(cmd) ? fields(c) : null;
      if (f) ms += (Number(f[11]) + Number(f[12])) * TICK_MS;
      walk(c);
    }
  };
  walk(process.pid);
  return ms;
}
