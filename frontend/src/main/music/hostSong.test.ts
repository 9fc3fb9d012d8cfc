import { describe, expect, it } from "vitest";
import type { HostSongs } from "../../shell/host";
import { hostSongElement } from "./hostSong";

// A host whose answers the test releases one by one, recording what reached it in order.
function rig(duration = 60) {
  let now = 0;
  const calls: string[] = [];
  const pending: { ok: () => void; fail: (e: string) => void }[] = [];
  const answer = (name: string) => (args?: object) => {
    calls.push(`${name} ${JSON.stringify(args)}`);
    return new Promise<unknown>((ok, fail) => pending.push({ ok: () => ok(null), fail }));
  };
  const songs: HostSongs = { play: answer("play"), pause: answer("pause"), seek: answer("seek"), close: answer("close"), state: answer("state") };
  const el = hostSongElement({ songs, player: "c1.1", song: "a7", device: "Booth", duration, now: () => now });
  const settle = async () => {
    for (let i = 0; i < 6; i++) await Promise.resolve();
  };
  // Answers every call that reached the host so far (a failure text answers the first with an error).
  const answerAll = async (fail?: string) => {
    await settle();
    for (const p of pending.splice(0)) fail ? p.fail(fail) : p.ok();
    await settle();
  };
  return { el, calls, answerAll, settle, tick: (ms: number) => (now += ms) };
}

describe("a song played by the host", () => {
  it("starts where the page put it, runs from the host's answer and freezes on pause", async () => {
    const r = rig();
    r.el.currentTime = 12.5;
    const started = r.el.play();
    expect(r.el.paused).toBe(false);
    r.tick(300); // the host loading the song
    await r.answerAll();
    await started;
    expect(r.calls).toEqual(['play {"player":"c1.1","song":"a7","device":"Booth","position":12.5}']);
    r.tick(1000);
    expect(r.el.currentTime).toBeCloseTo(13.5, 6);
    r.el.pause();
    r.tick(1000);
    expect(r.el.currentTime).toBeCloseTo(13.5, 6);
    await r.answerAll();
    expect(r.calls.at(-1)).toBe('pause {"player":"c1.1"}');
  });

  it("keeps the page's order: a pause before the host answered the start reaches it after the start", async () => {
    const r = rig();
    const started = r.el.play();
    r.el.pause();
    r.el.currentTime = 4;
    await r.answerAll();
    await r.answerAll();
    await started;
    expect(r.calls.map((c) => c.split(" ")[0])).toEqual(["play", "pause"]);
    expect(r.el.paused).toBe(true);
    expect(r.el.currentTime).toBe(4);
  });

  it("moves the host's song on a position change while playing, not while paused", async () => {
    const r = rig();
    r.el.currentTime = 3;
    const started = r.el.play();
    await r.answerAll();
    await started;
    r.el.currentTime = 40;
    await r.answerAll();
    r.el.pause();
    r.el.currentTime = 7;
    await r.answerAll();
    expect(r.calls.map((c) => c.split(" ")[0])).toEqual(["play", "seek", "pause"]);
    expect(r.calls[1]).toBe('seek {"player":"c1.1","position":40}');
  });

  it("a position change made while the host still loads the song runs from the host's answer to it", async () => {
    const r = rig();
    const started = r.el.play();
    r.tick(200);
    r.el.currentTime = 5; // the playback's resync, while the host is still loading
    r.tick(1300);
    await r.answerAll();
    await started;
    await r.answerAll(); // the seek reached the host only now
    r.tick(1000);
    expect(r.calls.map((c) => c.split(" ")[0])).toEqual(["play", "seek"]);
    expect(r.el.currentTime).toBeCloseTo(6, 6);
  });

  it("a start the host refuses is an error of the element and an abort of the start", async () => {
    const r = rig();
    let errors = 0;
    r.el.addEventListener("error", () => errors++);
    const started = r.el.play();
    await r.answerAll("no output device Booth");
    await expect(started).rejects.toMatchObject({ name: "AbortError" });
    expect(errors).toBe(1);
    expect(r.el.paused).toBe(true);
  });

  it("ends at the song's end and closes the host's player once when its source goes", async () => {
    const r = rig(10);
    r.el.currentTime = 9;
    const started = r.el.play();
    await r.answerAll();
    await started;
    r.tick(1500);
    expect(r.el.ended).toBe(true);
    expect(r.el.paused).toBe(true);
    expect(r.el.currentTime).toBe(10);
    r.el.removeAttribute("src");
    r.el.removeAttribute("src");
    await r.answerAll();
    expect(r.calls.filter((c) => c.startsWith("close"))).toEqual(['close {"player":"c1.1"}']);
    await expect(r.el.play()).rejects.toMatchObject({ name: "AbortError" });
  });
});
