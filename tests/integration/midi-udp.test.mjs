// MIDI input and TouchOSC lights through the real binary: the UDP test ports, midi_inject and the
// "midi-in" events the browser host streams.
import assert from 'node:assert/strict';
import { freePort, startHost } from './host.mjs';
import { midiDatagram, sendUdp, udpReceiver } from './midi-host.mjs';

const midiPort = await freePort('udp');
const lights = await udpReceiver();
const host = await startHost({ KSRN_TEST_MIDI_UDP: `+${midiPort}`, KSRN_TEST_MIDI_OUT_UDP: String(lights.port) });

// Sends a marker datagram and answers the "midi-in" events that came before it: datagrams are handled in
// order, so "nothing before the marker" means the earlier datagrams gave nothing.
const before_marker = async () => {
  await sendUdp(midiPort, midiDatagram('Marker', [0xb0, 0x7f, 0x01]));
  const seen = [];
  for (;;) {
    const ev = await host.next('midi-in');
    if (ev.port === 'Marker') return seen;
    seen.push(ev);
  }
};

try {
  // The test thread binds when set-up runs; a datagram sent before that is lost, so retry the first one.
  let first;
  for (let i = 0; i < 50 && !first; ++i) {
    await sendUdp(midiPort, midiDatagram('Launch', [0x90, 0x3c, 0x64, 0x80, 0x3c, 0x00]));
    first = await host.next('midi-in', 200).catch(() => undefined);
  }
  assert.ok(first, 'the MIDI test port answers');
  assert.deepEqual(Object.keys(first),
    ['kind', 'ch', 'num', 'val', 'fine', 'port', 'frame', 'pos', 't_ms', 'folder', 'running', 'src']);
  assert.deepEqual([first.kind, first.ch, first.num, first.val, first.fine, first.port], ['on', 1, 60, 100, null, 'Launch']);
  const off = await host.next('midi-in');
  assert.deepEqual([off.kind, off.num, off.val, off.port], ['off', 60, 0, 'Launch']);
  await before_marker();  // whatever the retries left

  await sendUdp(midiPort, [0xc0, 0x07, 0x90, 0x3c, 0x64]);
  const pc = await host.next('midi-in');
  const on = await host.next('midi-in');
  assert.deepEqual([pc.kind, pc.num, pc.val, pc.port], ['pc', 7, 0, 'UDP Test']);
  assert.deepEqual([on.kind, on.num, on.val, on.port], ['on', 60, 100, 'UDP Test']);

  // Without the zero byte after the name, and from the pad sibling's feedback port: nothing.
  await sendUdp(midiPort, [...Buffer.from('@Launch'), 0x90, 0x3c, 0x64]);
  await sendUdp(midiPort, midiDatagram('Vantorel MIDI Pad FB', [0x90, 0x01, 0x7f]));
  assert.deepEqual(await before_marker(), []);
  // The pad port itself passes while its link is down.
  await sendUdp(midiPort, midiDatagram('Vantorel MIDI Pad', [0x90, 0x01, 0x7f]));
  assert.equal((await host.next('midi-in')).port, 'Vantorel MIDI Pad');

  // Random bytes never stop the input.
  for (let i = 0; i < 200; ++i)
    await sendUdp(midiPort, Array.from({ length: 1 + ((i * 37) % 300) }, (_, k) => (i * 131 + k * 17) & 0xff));
  assert.ok((await before_marker()).every((e) => ['on', 'off', 'cc', 'pc', 'pb'].includes(e.kind)));

  // midi_inject
  const inject = (bytes, port = 'test') => host.call('midi_inject', { port, bytes });
  assert.deepEqual(await inject([0xf0, 0x7e]), { value: false });
  assert.deepEqual(await inject([]), { value: false });
  assert.deepEqual(await inject([0xa0, 60, 10]), { value: false });
  assert.deepEqual(await inject([0x90, 60, 100]), { value: true });
  const injected = await host.next('midi-in');
  assert.deepEqual([injected.kind, injected.num, injected.val, injected.port], ['on', 60, 100, 'test']);
  assert.deepEqual(await inject([0xb0]), { value: true });
  const cc = await host.next('midi-in');
  assert.deepEqual([cc.kind, cc.num, cc.val], ['cc', 0, 0]);
  assert.deepEqual(await inject([0x90]), { value: true });
  const bare = await host.next('midi-in');
  assert.deepEqual([bare.kind, bare.num, bare.val], ['off', 0, 0]);
  const bad = await inject([0x90, 300]);
  assert.match(bad.error, /^invalid args `bytes` for command `midi_inject`: /);

  // midi_list before switching input on; a machine without a MIDI system lists no ports, not an error.
  const list = await host.call('midi_list');
  assert.deepEqual(Object.keys(list.value), ['open', 'ports']);
  assert.deepEqual(list.value.open, []);
  assert.ok(Array.isArray(list.value.ports));
  assert.deepEqual(await host.call('midi_set_enabled', { on: true }), { value: null });
  assert.deepEqual(await host.call('touchosc_listen', { on: true }), { value: null });
  assert.ok(Array.isArray((await host.call('midi_out_list')).value));
  assert.match((await host.call('midi_set_enabled', { on: 1 })).error, /^invalid args `on` for command `midi_set_enabled`: /);

  // TouchOSC lights through the test output port.
  const lit = await host.call('touchosc_lights', { device: 'Pad', msgs: [[144, 1, 127], [128, 1, 0]] });
  assert.deepEqual(lit, { value: 2 });
  assert.deepEqual([...(await lights.next())], [...Buffer.from('@Pad\0'), 0x90, 0x01, 0x7f, 0x80, 0x01, 0x00]);
  const many = Array.from({ length: 1025 }, () => [144, 1, 127]);
  assert.equal((await host.call('touchosc_lights', { device: 'Pad', msgs: many })).error, 'too many MIDI messages');
  assert.equal((await host.call('touchosc_lights', { device: 'Pad', msgs: [[192, 5, 0]] })).error,
    'not a light message: [192, 5, 0]');
  assert.deepEqual(await host.call('touchosc_lights', { device: 'Pad', msgs: [] }), { value: 0 });
  console.log('midi-udp: ok');
} finally {
  lights.close();
  await host.stop();
}
