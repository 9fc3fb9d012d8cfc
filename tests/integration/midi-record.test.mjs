// OSC record mode through the real binary: an outside OSC sender (liblo's oscsend) operates "Resolume",
// our own sends are recognised as echoes, and parameter changes wait for MIDI activity.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { freePort, startHost } from './host.mjs';
import { sendUdp, udpReceiver } from './midi-host.mjs';

const midiPort = await freePort('udp');
const oscPort = await freePort('udp');
const sink = await udpReceiver();  // where our own osc_send goes
const host = await startHost({ KSRN_TEST_MIDI_UDP: String(midiPort) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const oscsend = (address, ...args) => execFileSync('oscsend', ['127.0.0.1', String(oscPort), address, ...args]);
const midi = () => sendUdp(midiPort, [0x90, 0x3c, 0x64]);
const connect = '/composition/layers/1/clips/2/connect';
const opacity = '/composition/layers/1/video/opacity';

// A trigger from outside as a marker: the "rec-osc" events before it are answered.
const before_marker = async () => {
  oscsend('/composition/layers/9/clips/9/connect', 'i', '1');
  const seen = [];
  for (;;) {
    const ev = await host.next('rec-osc');
    if (ev.address === '/composition/layers/9/clips/9/connect') return seen;
    seen.push(ev);
  }
};

try {
  assert.deepEqual(await host.call('osc_start_listener', { port: oscPort }), { value: null });
  assert.deepEqual(await host.call('rec_osc_set', { on: true }), { value: null });

  oscsend(connect, 'i', '1');
  const trigger = await host.next('rec-osc');
  assert.deepEqual(Object.keys(trigger), ['address', 'from', 'frame', 'folder', 'running', 'src', 'param', 'value',
    'kind', 'vtype', 'prev_ms', 'age_ms', 'pos', 't_ms', 'own']);
  assert.deepEqual([trigger.kind, trigger.value, trigger.vtype, trigger.param], ['trigger', 1, 'int', false]);
  assert.match(trigger.from, /^127\.0\.0\.1:\d+$/);

  // Our own send of the address: Resolume's echo right after it is not the user's.
  const sent = await host.call('osc_send', { host: '127.0.0.1', port: sink.port, address: '/Composition/Layers/1/Clips/2/Connect', args: [{ type: 'int', value: 1 }] });
  assert.ok(sent.value > 0, sent.error);
  oscsend(connect, 'i', '1');
  assert.deepEqual(await before_marker(), []);

  // A parameter without MIDI activity is held; the next MIDI message releases it with its age. The release
  // comes right after the "midi-in" report. The pair has to reach the program within the 150 ms hold, which a
  // loaded machine does not always grant two separate senders; a pair that missed it is dropped by design, so
  // a few pairs are tried.
  let param = null;
  for (let attempt = 0; attempt < 5 && !param; attempt++) {
    await sleep(700);  // no MIDI in the last 500 ms
    oscsend(opacity, 'f', '0.5');
    await midi();
    await host.next('midi-in');
    param = await host.next('rec-osc', 2000, (e) => e.address === opacity).catch(() => null);
  }
  assert.ok(param, 'no held parameter released by MIDI in five tries');
  assert.deepEqual([param.kind, param.address, param.value, param.vtype, param.param], ['param', opacity, 0.5, 'float', true]);
  assert.ok(param.age_ms >= 0 && param.age_ms <= 150, `age_ms ${param.age_ms}`);

  // Held past its window: dropped.
  await sleep(700);
  oscsend(opacity, 'f', '0.25');
  await sleep(400);
  await midi();
  await host.next('midi-in');
  assert.deepEqual(await before_marker(), []);

  // Record mode off: nothing at all. Forwarding shows when the listener has handled the message.
  assert.deepEqual(await host.call('rec_osc_set', { on: false }), { value: null });
  assert.deepEqual(await host.call('osc_set_forward', { on: true }), { value: null });
  oscsend(connect, 'i', '1');
  assert.equal((await host.next('osc-in')).address, connect);
  assert.deepEqual(await host.call('osc_set_forward', { on: false }), { value: null });
  assert.deepEqual(await host.call('rec_osc_set', { on: true }), { value: null });
  assert.deepEqual(await before_marker(), []);
  console.log('midi-record: ok');
} finally {
  sink.close();
  await host.stop();
}
