import { defineConfig } from "vitest/config";
import { availableParallelism } from "node:os";
import { resolve } from "node:path";

// Two pages share one bundle graph; the back end embeds everything under dist/.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        main: resolve(__dirname, "index.html"),
        mini: resolve(__dirname, "mini.html"),
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // Worker threads start faster than child processes: on two cores the run took 66 s instead of 80 s.
    pool: "threads",
    // One worker per core: the default leaves a core to the main process, which on two cores halved the workers
    // while the main process, transforming files for them, mostly waited.
    maxWorkers: availableParallelism(),
  },
});
