// The timecode input through the real binary in browser-host mode: the internal clock's ticks, and the LTC
// reader on virtual inputs playing libltc audio, read from the event stream frame by frame.
import assert from 'node:assert/strict';
import path from 'node:path';
import { now, sleep, startHost, until } from './host.mjs';

const fixtures = path.join(process.env.KSRN_BUILD_DIR, 'fixtures', 'timecode');

// clean25.wav: 00:59:58:00 to 00:59:59:24 at 25 fps, 4 s, mono. measure.wav: 00:00:10:00 for 8 s on
// channel 1 of three.
const host = await startHost({ KSRN_TEST_AUDIO_INPUTS: `Clean=${fixtures}/clean25.wav;Stage=${fixtures}/measure.wav` });
const { events, named } = host;
const invoke = host.call;
const keys = (o) => Object.keys(o).join(',');

// Events due every 40 ms arrive at that pace: `lags` are each event's arrival minus its due time. Delays on the
// way (a busy test runner) only add to a lag, so the smallest lags of the first and the last quarter are the two
// closest to the sender's own; they agree within two frames unless the pace is wrong. Most events (the median)
// arrive within three frames of the promptest one, which a sender holding frames back in batches would not.
function assertInStep(lags, what) {
  const quarter = Math.max(1, Math.floor(lags.length / 4));
  const drift = Math.min(...lags.slice(-quarter)) - Math.min(...lags.slice(0, quarter));
  assert.ok(Math.abs(drift) <= 80, `${what}: ${Math.round(drift)} ms off their pace`);
  const best = Math.min(...lags);
  const late = lags.map((l) => l - best).sort((a, b) => a - b);
  const median = late[Math.floor(late.length / 2)];
  assert.ok(median < 120, `${what}: half arrive ${Math.round(median)} ms or more after the promptest`);
}

// A frame's position is where the timecode stands when the reader handles it: a reader running late on a loaded
// machine reports a later one, and its event arrives as late. So no position may lie ahead of where the file
// (starting at `first`, plus any compensation) has got by the event's arrival, played from no sooner than the call
// that opened the input; on a quiet machine the bound is a few milliseconds from the position.
function assertNotAhead(pos, first, openedAt, at, label) {
  const reach = first + ((at - openedAt) / 1000) * 25;
  assert.ok(pos <= reach + 0.05, `${label}: pos ${pos} ahead of the audio, which can have reached ${reach.toFixed(2)}`);
}

async function testClock() {
  assert.equal((await invoke('tc_set_fps', { fps: 25 })).value, null);
  await invoke('tc_seek', { frame: 100 });
  const mark = events.length;
  await invoke('tc_start');
  await sleep(2000);
  const ticks = named('timecode-tick', mark);
  assert.ok(ticks.length >= 40, `${ticks.length} ticks in two seconds`);
  assert.ok(ticks.length <= 2000 / 16 + 2, `${ticks.length} ticks in two seconds`);
  const first = ticks[0].payload;
  assert.equal(keys(first), 'timecode,total_frames,running');
  assert.equal(keys(first.timecode), 'hours,minutes,seconds,frames,fps');
  assert.equal(first.running, true);
  assert.equal(first.timecode.fps, 25);
  assert.ok(first.total_frames >= 100 && first.total_frames <= 103, `first tick at ${first.total_frames}`);
  // The clock advances 25 frames per second of the stream's arrival times.
  assertInStep(ticks.map((e) => e.at - e.payload.total_frames * 40), 'clock ticks');
  const t = ticks.at(-1).payload;
  assert.equal(t.timecode.frames, t.total_frames % 25);
  assert.equal(t.timecode.seconds, Math.floor(t.total_frames / 25) % 60);

  // A seek while running moves the running clock there: the first tick past it counts on from 90000, never
  // further than the time since the seek was sent. When that tick comes is the machine's scheduling (ticks
  // sent before the seek can still be on their way), so it is awaited, not timed.
  const seekMark = events.length;
  const seekAt = now();
  await invoke('tc_seek', { frame: 90000 });
  const seen = await until(() => named('timecode-tick', seekMark).find((e) => e.payload.total_frames >= 90000), 5000, 'a tick after the seek');
  const after = seen.payload;
  const since = (seen.at - seekAt) / 40;
  assert.ok(after.total_frames <= 90000 + since + 1, `after the seek: ${after.total_frames}, ${since.toFixed(1)} frames after it was sent`);
  assert.equal(after.timecode.hours, 1);

  // Stop: one final tick with running false, then silence.
  const stopMark = events.length;
  assert.equal((await invoke('tc_stop')).value, null);
  await sleep(300);
  const stopped = named('timecode-tick', stopMark).filter((e) => !e.payload.running);
  assert.equal(stopped.length, 1);
  const quietMark = events.length;
  await invoke('tc_seek', { frame: 5 });
  await sleep(300);
  assert.equal(named('timecode-tick', quietMark).length, 0);

  const bad = await invoke('tc_seek', { frame: -1 });
  assert.equal(bad.status, 400);
  assert.equal(bad.error, 'invalid args `frame` for command `tc_seek`: invalid value: integer `-1`, expected u64');
}

async function testLtc() {
  const missing = await invoke('ltc_start_read', { cfg: { audio_input: 'Clean', channel: 'Input channel 3' } });
  assert.equal(missing.error, 'Clean: this input only has 1 channel(s) — channel 3 is not available');
  assert.deepEqual((await invoke('ltc_status')).value, [false, false]);

  const mark = events.length;
  const openedAt = now();
  const opened = await invoke('ltc_start_read', {
    cfg: { audio_output: '', audio_input: 'Clean', channel: 'Input channel 1', frames: 25, multitrack_enable: true,
      osc_input_port: 0, osc_output_port: 0, osc_output_ip: '' },
  });
  assert.ok(!opened.error, opened.error);
  const info = opened.value;
  assert.equal(keys(info), 'session,device,requestedDevice,fallbackToDefault,channels,channel,sampleRate');
  assert.deepEqual({ ...info, session: 0 }, {
    session: 0, device: 'Clean', requestedDevice: 'Clean', fallbackToDefault: false, channels: 1, channel: 1,
    sampleRate: 48000,
  });
  await sleep(1000);
  assert.deepEqual((await invoke('ltc_status')).value, [true, true]);
  await sleep(3700);  // the file holds 4 s of timecode, then silence

  const frames = named('ltc-frame', mark).filter((e) => e.payload.session === info.session);
  // 00:59:58:00, the file's first frame, is the first candidate; :01 locks. From there every frame of the file,
  // once, in order.
  assert.equal(frames.length, 99);
  frames.forEach((e, i) => {
    const f = e.payload;
    assert.equal(keys(f), 'session,h,m,s,f,drop,frames,pos,measuredFps,jump,resume,held');
    const label = 89951 + i;
    assert.equal(f.frames, label);
    assert.deepEqual([f.h, f.m, f.s, f.f],
      [Math.floor(label / 90000), Math.floor(label / 1500) % 60, Math.floor(label / 25) % 60, label % 25]);
    assert.equal(f.drop, false);
    assert.deepEqual([f.jump, f.resume, f.held], [false, false, false]);
    assert.ok(f.pos >= label + 1 - 0.01, `${label}: pos ${f.pos} before the frame's end`);
    assertNotAhead(f.pos, 89950, openedAt, e.at, label);
    assert.ok(Math.abs(f.measuredFps - 25) < 0.3);
  });
  // Frames arrive in step with the audio.
  assertInStep(frames.map((e, i) => e.at - i * 40), 'LTC frames');

  const status = named('ltc-status', mark).filter((e) => e.payload.session === info.session);
  assert.equal(keys(status[0].payload), 'session,locked,level,measuredFps,error');
  assert.ok(status.some((e) => e.payload.locked && e.payload.level > 0.5));
  const stops = named('ltc-stop', mark);
  assert.equal(stops.length, 1);
  assert.deepEqual(stops[0].payload, { session: info.session, pos: 89950 + 100 });
  assert.equal(status.at(-1).payload.locked, false);
  assert.deepEqual((await invoke('ltc_status')).value, [true, false]);

  // Latency compensation of 40 ms moves the position one frame at 25 fps; an unknown device falls back.
  assert.equal((await invoke('ltc_set_comp', { ms: 40 })).value, null);
  const mark2 = events.length;
  const secondAt = now();
  const second = await invoke('ltc_start_read', { cfg: { audio_input: 'Stage', frames: 25 } });
  assert.ok(!second.error, second.error);
  assert.equal(second.value.session, info.session + 1);
  assert.equal(second.value.channels, 3);
  await sleep(1500);
  const compensated = named('ltc-frame', mark2).filter((e) => e.payload.session === second.value.session);
  assert.ok(compensated.length >= 25);
  for (const { payload: f, at } of compensated) {
    assert.ok(f.pos >= f.frames + 2 - 0.01, `${f.frames}: pos ${f.pos} before the frame's end and the compensation`);
    assertNotAhead(f.pos, 250 + 1, secondAt, at, f.frames);
  }
  assert.equal((await invoke('ltc_stop')).value, null);
  assert.deepEqual((await invoke('ltc_status')).value, [false, false]);
  await sleep(200);
  const last = named('ltc-status', mark2).filter((e) => e.payload.session === second.value.session).at(-1);
  assert.deepEqual(last.payload, { session: second.value.session, locked: false, level: 0, measuredFps: 0, error: null });

  await invoke('ltc_set_comp', { ms: 0 });
  const fallback = await invoke('ltc_start_read', { cfg: { audio_input: 'Nowhere' } });
  assert.equal(fallback.value.device, 'Clean');
  assert.equal(fallback.value.requestedDevice, 'Nowhere');
  assert.equal(fallback.value.fallbackToDefault, true);
  await invoke('ltc_stop');

  const devices = await invoke('audio_list_devices');
  assert.deepEqual(devices.value, {
    outputs: [],
    inputs: [{ name: 'Clean', channels: 1, is_default: true }, { name: 'Stage', channels: 3, is_default: false }],
  });
}

try {
  await testClock();
  await testLtc();
  console.log('timecode integration: ok');
} finally {
  await host.stop();
}
