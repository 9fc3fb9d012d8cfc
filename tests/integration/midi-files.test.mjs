// TouchOSC layout files and Resolume's MIDI shortcut map through the real binary.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { startHost, tempDir } from './host.mjs';

const dir = tempDir('ksrn-midi-files-');
const resolume = path.join(process.env.KSRN_SOURCE_DIR, 'tests/fixtures/midi/resolume/Documents/Resolume Avenue');
const host = await startHost({ KSRN_RESOLUME_DIR: resolume });

try {
  // One layout, stored plain (BOM and blank lines first) and compressed by node's zlib three ways.
  const layout = Buffer.from('\ufeff\n\n<?xml version="1.0"?>\n<lexml version="3"><node type="GROUP"/></lexml>\n');
  const files = {
    'plain.tosc': layout,
    'zlib.tosc': zlib.deflateSync(layout),
    'gzip.tosc': zlib.gzipSync(layout),
    'raw.tosc': zlib.deflateRawSync(layout),
  };
  for (const [name, bytes] of Object.entries(files)) {
    const p = path.join(dir, name);
    fs.writeFileSync(p, bytes);
    const r = await host.call('touchosc_read', { path: p });
    assert.ok(r.value, `${name}: ${r.error}`);
    assert.deepEqual(Object.keys(r.value), ['path', 'name', 'modified', 'xml']);
    assert.equal(r.value.xml, layout.toString('utf8'), name);
    assert.equal(r.value.path, p);
    assert.equal(r.value.name, name.replace('.tosc', ''));
    assert.equal(r.value.modified, Math.floor(fs.statSync(p).mtimeMs / 1000));
    assert.deepEqual(await host.call('touchosc_modified', { path: p }), { value: r.value.modified });
  }

  const refused = {
    'utf16.tosc': Buffer.from('\ufeff<node/>', 'utf16le'),
    'empty.tosc': Buffer.alloc(0),
    'text.tosc': Buffer.from('just some text'),
  };
  for (const [name, bytes] of Object.entries(refused)) {
    const p = path.join(dir, name);
    fs.writeFileSync(p, bytes);
    assert.equal((await host.call('touchosc_read', { path: p })).error, 'not a TouchOSC layout (.tosc)', name);
  }
  const missing = path.join(dir, 'missing.tosc');
  assert.equal((await host.call('touchosc_read', { path: missing })).error,
    `${missing}: No such file or directory (os error 2)`);
  assert.deepEqual(await host.call('touchosc_modified', { path: missing }), { value: 0 });

  // A cancelled pick answers "" (no dialog answers are scripted).
  assert.deepEqual(await host.call('touchosc_pick'), { value: '' });

  // Resolume's shortcut map from the fixture folder.
  const map = (await host.call('resolume_midi_map')).value;
  assert.deepEqual(Object.keys(map), ['app', 'preset', 'file', 'modified', 'entries', 'error', 'inputs']);
  assert.equal(map.app, 'Resolume Avenue');
  assert.equal(map.preset, 'My Set');
  assert.equal(map.error, null);
  assert.deepEqual(map.inputs, ['APC40 mkII', 'TouchOSC Bridge', 'Launch Control']);
  assert.deepEqual(map.entries.map((e) => [e.kind, e.ch, e.num]), [['note', 1, 60], ['note', 2, 16], ['cc', 1, 0], ['pc', 6, 46]]);
  assert.deepEqual(await host.call('resolume_midi_map'), { value: map });
  console.log('midi-files: ok');
} finally {
  await host.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
