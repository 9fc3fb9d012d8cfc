// The main and the mini page stand side by side: what both use lives here in shared/, and neither page's
// scripts reach into the other's folder.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = resolve(__dirname, "..");

function scripts(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? scripts(path) : /\.tsx?$/.test(name) ? [path] : [];
  });
}

// The page folders a file's relative imports land in.
function reached(file: string): string[] {
  const specs = [...readFileSync(file, "utf8").matchAll(/(?:from|import)\s*\(?\s*"(\.[^"]+)"/g)].map((m) => m[1]!);
  return specs.map((s) => relative(SRC, resolve(dirname(file), s)).split(/[\\/]/)[0]!);
}

describe("page folders", () => {
  it.each([
    ["mini", "main"],
    ["main", "mini"],
    ["shared", "main"],
    ["shared", "mini"],
  ])("no script in %s/ imports from %s/", (from, to) => {
    const offenders = scripts(join(SRC, from)).filter((f) => reached(f).includes(to));
    expect(offenders.map((f) => relative(SRC, f))).toEqual([]);
  });
});
