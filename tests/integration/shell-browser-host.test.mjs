// The browser host from outside: who may call it, what it serves, command answers, the mini relay and quit.
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliDecompressSync } from "node:zlib";
import assert from "node:assert/strict";
import { test } from "node:test";
import { openEventStream, rawRequest, request } from "./host.mjs";

const TOKEN = "integration-token";
// A step that hangs fails by name instead of running into the harness's time-out.
const STEP = { timeout: 60_000 };
const WHOLE = { timeout: 180_000 };

function startHost(extraEnv = {}) {
  const data = mkdtempSync(join(tmpdir(), "ksrn-shell-"));
  const proc = spawn(process.env.KSRN_BIN, ["--serve", "0", "-x", "Show.KSRN", "b.json"], {
    env: { ...process.env, XDG_DATA_HOME: data, KSRN_SERVE_TOKEN: TOKEN, ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
  const address = new Promise((resolve, reject) => {
    let out = "";
    proc.stdout.on("data", (d) => {
      out += d;
      const m = /^(http:\/\/127\.0\.0\.1:(\d+))\/#k=(\S+)$/m.exec(out);
      if (m) resolve({ base: m[1], port: Number(m[2]), token: m[3] });
    });
    proc.on("exit", () => reject(new Error("host exited before printing its address: " + stderr)));
  });
  return { proc, exited, address, stderr: () => stderr };
}

async function invoke(base, name, body, headers = {}) {
  const { status, text } = await request(base, `/__ksrn/invoke/${name}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Ksrn-Token": TOKEN, ...headers },
    body: typeof body === "string" ? body : JSON.stringify(body ?? {}),
  });
  return { status, text };
}

// A call naming another host in its Host header (node's clients will not let us set it): the status answered.
async function postWithHost(port, hostHeader) {
  const head = ["POST /__ksrn/invoke/pending_open_path HTTP/1.1", `Host: ${hostHeader}`, `X-Ksrn-Token: ${TOKEN}`,
    "Content-Type: application/json", "Content-Length: 2", "Connection: close", "", ""].join("\r\n");
  return (await rawRequest(port, head, "{}")).status;
}

test("browser host", WHOLE, async (t) => {
  const host = startHost();
  const { base, port, token } = await host.address;
  assert.equal(token, TOKEN);
  t.after(() => host.proc.kill("SIGKILL"));

  await t.test("refuses strangers before any handler runs", STEP, async () => {
    // pending_open_path empties its slot: if any refused call reached it, the path would be gone below.
    assert.equal((await invoke(base, "pending_open_path", {}, { "X-Ksrn-Token": "" })).status, 403);
    assert.equal((await invoke(base, "pending_open_path", {}, { "X-Ksrn-Token": "wrong" })).status, 403);
    assert.equal((await invoke(base, "pending_open_path", {}, { Origin: "http://evil.example" })).status, 403);
    assert.equal(await postWithHost(port, "evil.example"), 403);
    assert.equal(await postWithHost(port, `evil.example:${port}`), 403);
    assert.equal((await request(base, "/__ksrn/events?label=main&k=wrong")).status, 403);
  });

  await t.test("maps no desktop library", STEP, async () => {
    const maps = readFileSync(`/proc/${host.proc.pid}/maps`, "utf8");
    const desktop = maps.split("\n").filter((l) => /gtk|gdk|webkit|javascriptcore|kestrune-desktop/i.test(l));
    assert.deepEqual(desktop, []);
  });

  await t.test("pending path from the command line, once", STEP, async () => {
    assert.deepEqual(await invoke(base, "pending_open_path", {}), { status: 200, text: '"Show.KSRN"' });
    assert.deepEqual(await invoke(base, "pending_open_path", {}), { status: 200, text: "null" });
  });

  await t.test("serves the pages from the embedded table", STEP, async () => {
    for (const path of ["/", "/assets/missing-1.js"]) {
      const html = (await request(base, path)).text;
      assert.match(html, /<title>Kestrune<\/title>/, path);
    }
    assert.match((await request(base, "/mini.html")).text, /<title>Kestrune[^<]*Mini<\/title>/i);
    // Browsers get the stored Brotli bytes as they are; a client without Brotli the plain file.
    const plain = await request(base, "/mini.html", { headers: { "Accept-Encoding": "gzip, br;q=0" } });
    assert.equal(plain.headers["content-encoding"], undefined);
    const br = await request(base, "/mini.html", { headers: { "Accept-Encoding": "gzip, deflate, br" } });
    assert.equal(br.headers["content-encoding"], "br");
    assert.equal(brotliDecompressSync(br.body).toString("utf8"), plain.text);
    const script = await request(base, "/__ksrn/shell.js");
    assert.match(script.headers["content-type"], /javascript/);
    assert.match(script.text, /__KSRN_SHELL__/);
  });

  await t.test("without scripted answers the page shows its own file dialogs, listing folders behind the token", STEP, async () => {
    assert.match((await request(base, "/__ksrn/shell.js")).text, /"pageDialogs":true/);
    const dir = mkdtempSync(join(tmpdir(), "ksrn-list-"));
    mkdirSync(join(dir, "Shows"));
    writeFileSync(join(dir, "Gig.ksrn"), "{}");
    writeFileSync(join(dir, "notes.txt"), "x");
    const list = (body, token = TOKEN) =>
      request(base, "/__ksrn/dialog/folder", { method: "POST", headers: { "Content-Type": "application/json", "X-Ksrn-Token": token }, body: JSON.stringify(body) });
    assert.equal((await list({ path: dir }, "wrong")).status, 403);
    const ok = await list({ path: `${dir}/Shows/..`, extensions: ["ksrn"] });
    assert.equal(ok.status, 200);
    assert.deepEqual(JSON.parse(ok.text), {
      path: dir,
      parent: tmpdir(),
      entries: [{ name: "Shows", folder: true, size: 0 }, { name: "Gig.ksrn", folder: false, size: 2 }],
    });
    assert.deepEqual(await list({ path: "Shows" }).then((r) => [r.status, r.text]), [400, "folder path is not absolute: Shows"]);
  });

  await t.test("answers commands with values or the system's texts", STEP, async () => {
    assert.deepEqual(await invoke(base, "TC_START", {}), { status: 404, text: "Command TC_START not found" });
    const missing = await invoke(base, "mini_state", {});
    assert.equal(missing.text, "invalid args `seq` for command `mini_state`: command mini_state missing required key seq");
    assert.notEqual(missing.status, 200);
    const bad = await invoke(base, "mini_state", "{not json");
    assert.notEqual(bad.status, 200);
    // Browsers accept Brotli; the answers are not compressed with it (a large show took seconds on loopback).
    const plain = await request(base, "/__ksrn/invoke/mini_state", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Ksrn-Token": TOKEN, "Accept-Encoding": "gzip, deflate, br" },
      body: JSON.stringify({ seq: 0 }),
    });
    assert.equal(plain.status, 200);
    assert.equal(plain.headers["content-encoding"], undefined);
    assert.match(plain.headers["content-type"], /^application\/json/);
    const huge = await request(base, "/__ksrn/invoke/audio_chunk", {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream", "X-Ksrn-Token": TOKEN, "x-upload": "u1" },
      body: new Uint8Array(8 * 1024 * 1024 + 1),
    });
    assert.equal(huge.status, 413);
  });

  await t.test("mini relay, byte-exact", STEP, async () => {
    const oversized = JSON.stringify({ json: "z".repeat(64 * 1024 * 1024 + 1) });
    const { events, stream } = await openEventStream(base, TOKEN);
    await invoke(base, "mini_set_state", { json: '{"a":1}' });
    const s = JSON.parse((await invoke(base, "mini_state", { seq: 0 })).text);
    assert.equal(JSON.parse(s).app.a, 1);
    const answer = JSON.parse((await invoke(base, "mini_state", { seq: JSON.parse(s).seq })).text);
    assert.match(answer, /^\{"clock":\{.*\},"seq":\d+,"app":null\}$/);
    await invoke(base, "mini_cmd", { action: "x".repeat(257) });
    await invoke(base, "mini_cmd", { action: "y".repeat(256) });
    await invoke(base, "mini_edit", { json: "" });
    await invoke(base, "mini_edit", { json: "e1" });
    assert.equal((await invoke(base, "mini_set_state", oversized)).text, "null");
    await new Promise((r) => setTimeout(r, 300));
    stream.destroy();
    assert.deepEqual(events.map(({ event, payload }) => ({ event, payload })), [
      { event: "web-remote-cmd", payload: "y".repeat(256) },
      { event: "mini-edit", payload: "e1" },
    ]);
    const after = JSON.parse(JSON.parse((await invoke(base, "mini_state", { seq: 0 })).text));
    assert.equal(after.app.a, 1); // the 64 MiB + 1 text was ignored
  });

  await t.test("confirm_quit ends the process with status 0", STEP, async () => {
    invoke(base, "confirm_quit", {}).catch(() => {});
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  });
});

test("SIGTERM and SIGINT end the program in order without a question, once the page has handed over its edits", WHOLE, async (t) => {
  for (const signal of ["SIGTERM", "SIGINT"]) {
    await t.test(signal, STEP, async () => {
      const host = startHost();
      const { base } = await host.address;
      const { events, stream } = await openEventStream(base, TOKEN);
      await new Promise((r) => setTimeout(r, 200)); // the page's stream is the main window from here on
      const sent = performance.now();
      host.proc.kill(signal);
      const ask = await new Promise((resolve) => {
        const look = setInterval(() => {
          const e = events.find((x) => x.event === "session-flush-requested");
          if (e) resolve(e, clearInterval(look));
        }, 10);
      });
      assert.equal(ask.payload, null);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(host.proc.exitCode, null, "the end waits for the page's edits");
      // The answer races the end it lets go on: the process may close the connection before writing it.
      const answer = await invoke(base, "session_flushed", {}).catch((e) => (e.code === "ECONNRESET" ? null : Promise.reject(e)));
      if (answer) assert.equal(answer.status, 200, answer.text);
      assert.deepEqual(await host.exited, { code: 0, signal: null });
      console.log(`# ${signal}: ended ${Math.round(performance.now() - sent)} ms after the signal`);
      stream.destroy();
      assert.doesNotMatch(host.stderr(), /message dialog/);
      assert.ok(!events.some((x) => x.event === "quit-requested"), "no quit question");
    });
  }
  await t.test("without a page", STEP, async () => {
    const host = startHost();
    await host.address;
    host.proc.kill("SIGTERM");
    assert.deepEqual(await host.exited, { code: 0, signal: null });
  });
});

test("a missing or broken desktop library: one line on standard error and status 1", WHOLE, async (t) => {
  // The program alone in a folder (the library not installed beside it), then beside a file that is no library.
  const cases = [
    { name: "missing", library: null, why: /No such file or directory/ },
    { name: "not a library", library: "not an ELF file\n", why: /libkestrune-desktop\.so/ },
  ];
  for (const c of cases) {
    await t.test(c.name, STEP, async () => {
      const dir = mkdtempSync(join(tmpdir(), "ksrn-nodesktop-"));
      const bin = join(dir, "kestrune");
      copyFileSync(process.env.KSRN_BIN, bin);
      chmodSync(bin, 0o755);
      if (c.library !== null) writeFileSync(join(dir, "libkestrune-desktop.so"), c.library);
      const proc = spawn(bin, [], { env: { ...process.env, XDG_DATA_HOME: dir }, stdio: ["ignore", "pipe", "pipe"] });
      let stderr = "";
      proc.stderr.on("data", (d) => (stderr += d));
      const exit = await new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
      assert.deepEqual(exit, { code: 1, signal: null }, stderr);
      const lines = stderr.split("\n").filter(Boolean);
      assert.equal(lines.length, 1, stderr);
      assert.match(lines[0], /^kestrune: cannot load the desktop host: .*libkestrune-desktop\.so.*--serve$/);
      assert.match(lines[0], c.why);
    });
  }
});
