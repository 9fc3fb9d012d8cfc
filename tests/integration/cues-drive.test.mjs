// Both timing threads driving an installed schedule through the real binary in browser-host mode, with an
// independent receiver (tests/fixtures/udp_recorder.py, a process of its own stamping each datagram with the
// kernel's receive time, so a busy machine that starves this test's event loop does not make a cue look late):
// - the internal clock: the clips at frames 25 and 50 arrive once each, 25 frames apart within one frame, the
//   clock having started after tc_start was sent; the clip at 50 comes with its "clock-cues" report; a seek
//   backwards fires it again;
// - the LTC reader on a virtual input playing libltc audio: a clip fires on the LTC frame it is stamped with;
//   when the timecode stops, a hold stays down and comes up about 300 ms later in its own "ltc-cues" report.
import assert from 'node:assert/strict';
import path from 'node:path';
import { followRecorded, now, sleep, startHost, startUdpRecorder, tempDir, until } from './host.mjs';

const FRAME_MS = 40; // 25 fps

// clean25.wav: LTC from 00:59:58:00 (frame 89950) for 4 s at 25 fps, then silence.
const fixtures = path.join(process.env.KSRN_BUILD_DIR, 'fixtures', 'timecode');
const host = await startHost({ KSRN_TEST_AUDIO_INPUTS: `Clean=${fixtures}/clean25.wav` });
const { events, invoke } = host;

// The receiver: every datagram's address, int argument and arrival instant.
const received = [];
const log = path.join(tempDir('ksrn-drive-'), 'received.txt');
const receiver = await startUdpRecorder(log);
const stopFollowing = followRecorded(log, received);

try {
  const schedule = {
    mode: 'internal',
    internalFolder: 'song',
    folders: [
      {
        id: 'song',
        clips: [
          {
            id: 'c25',
            frame: 25,
            msgs: [{ host: '127.0.0.1', port: receiver, address: '/c25', args: [{ type: 'int', value: 25 }] }],
          },
          {
            id: 'c50',
            frame: 50,
            msgs: [{ host: '127.0.0.1', port: receiver, address: '/c50', args: [{ type: 'int', value: 50 }] }],
          },
        ],
      },
    ],
  };
  assert.equal(await invoke('ltc_set_schedule', { schedule }), 2);
  await invoke('tc_set_fps', { fps: 25 });
  await invoke('tc_seek', { frame: 0 });

  const before = now();
  await invoke('tc_start');
  const after = now();
  await until(() => received.length >= 2, 5000, 'the clips at frames 25 and 50');
  assert.deepEqual(received.map((r) => [r.address, r.int]), [['/c25', 25], ['/c50', 50]]);
  // The clock keeps its frames: the two clips leave 25 frames apart.
  const apart = received[1].at - received[0].at;
  assert.ok(Math.abs(apart - 25 * FRAME_MS) <= FRAME_MS, `the clips left ${apart.toFixed(1)} ms apart, due ${25 * FRAME_MS}`);
  // The clock anchors when its thread sees the start; that thread waits from launch on, so the first start is
  // taken as quickly as any later one: between sending tc_start and a frame after its answer.
  const clockStart = received[1].at - 50 * FRAME_MS;
  console.log(`# clock started ${(clockStart - after).toFixed(1)} ms after tc_start's answer (${(after - before).toFixed(1)} ms round trip)`);
  assert.ok(clockStart - before >= -FRAME_MS && clockStart - after <= FRAME_MS,
    `clock started ${(clockStart - before).toFixed(1)}..${(clockStart - after).toFixed(1)} ms after tc_start`);
  await until(() => events.some((e) => e.event === 'clock-cues' && e.payload.frame === 50), 2000, 'its report');
  const report = events.find((e) => e.event === 'clock-cues' && e.payload.frame === 50).payload;
  assert.deepEqual(Object.keys(report), ['folder', 'frame', 'ids', 'gap', 'down', 'up', 'held', 'paused', 'resumed']);
  assert.equal(report.folder, 'song');
  assert.equal(report.frame, 50);
  assert.deepEqual(report.ids, ['c50']);

  // Playing on past it: still once.
  await sleep(20 * FRAME_MS);
  assert.equal(received.length, 2, 'a clip fired twice without a seek');

  // A seek back to frame 30 while running: frame 50 comes again 20 frames after the clock took the seek, which
  // lies between sending it and its answer (a loaded machine can take a while to hand the command over).
  const seek = now();
  await invoke('tc_seek', { frame: 30 });
  const seeked = now();
  await until(() => received.length >= 3, 5000, 'the clip after the seek');
  assert.equal(received[2].address, '/c50');
  const again = received[2].at - seek;
  const afterAnswer = received[2].at - seeked;
  console.log(`# re-fired ${again.toFixed(1)} ms after the seek was sent, ${afterAnswer.toFixed(1)} ms after its answer`);
  assert.ok(again >= 20 * FRAME_MS - FRAME_MS && afterAnswer <= 20 * FRAME_MS + 3 * FRAME_MS,
    `re-fired ${again.toFixed(1)} ms after the seek was sent, ${afterAnswer.toFixed(1)} ms after its answer (${(seeked - seek).toFixed(1)} ms round trip)`);
  await invoke('tc_stop');
  await sleep(200);
  assert.equal(received.length, 3);

  // LTC: the clip on frame 90000, the hold from 90020 for longer than the audio lasts.
  const msg = (address, value) => ({ host: '127.0.0.1', port: receiver, address, args: [{ type: 'int', value }] });
  const ltcSchedule = {
    mode: 'ltc',
    folders: [
      {
        id: 'F',
        clips: [{ id: 'c', frame: 90000, msgs: [msg('/c', 1)] }],
        holds: [{ id: 'h', frame: 90020, dur: 1000, down: [msg('/h', 1)], up: [msg('/h', 0)] }],
      },
    ],
  };
  assert.equal(await invoke('ltc_set_schedule', { schedule: ltcSchedule }), 2);
  const mark = events.length;
  received.length = 0;
  const { session } = await invoke('ltc_start_read', { cfg: { audio_input: 'Clean', frames: 25 } });
  const since = (name) => events.filter((e, i) => i >= mark && e.event === name && e.payload.session === session);
  await until(() => since('ltc-stop').length === 1, 8000, 'the LTC stop');
  await until(() => since('ltc-cues').some((e) => e.payload.up.length > 0), 2000, 'the hold released');
  await until(() => received.length >= 3, 2000, 'the three datagrams');  // they leave on the sender's thread

  // Each fires in the step of the first LTC frame whose position reached it: the cue's own frame on a quiet
  // machine, a later one when the reader handles a frame late and its position passes over the cue's.
  const stepOf = (e) => Math.floor(e.payload.pos + 0.000001);
  const reaching = (frame) => since('ltc-frame').find((e) => stepOf(e) >= frame);
  const [clipStep, holdStep] = [reaching(90000), reaching(90020)];
  assert.ok(clipStep && holdStep, 'no LTC frame reached the cues');
  const cues = since('ltc-cues');
  assert.deepEqual(cues.map((e) => [e.payload.frame, e.payload.ids, e.payload.down, e.payload.up]),
    [[stepOf(clipStep), ['c'], [], []], [stepOf(holdStep), [], ['h'], []], [0, [], [], ['h']]]);
  assert.deepEqual(Object.keys(cues[0].payload),
    ['session', 'folder', 'frame', 'ids', 'gap', 'down', 'up', 'held', 'paused', 'resumed']);
  assert.ok(Math.abs(cues[0].at - clipStep.at) < FRAME_MS, 'the report is not that frame\'s');
  assert.deepEqual(received.map((r) => [r.address, r.int]), [['/c', 1], ['/h', 1], ['/h', 0]]);
  // Held through the stop, released about 300 ms after it.
  const stop = since('ltc-stop')[0];
  const release = received[2].at - stop.at;
  assert.ok(release > 200 && release < 600, `hold came up ${release.toFixed(0)} ms after the stop`);
  await invoke('ltc_stop');
  console.log('cues-drive: ok');
} finally {
  stopFollowing();
  await host.stop();
}
