// Loopback UDP helpers for the MIDI integration tests (the host itself comes from host.mjs).
import dgram from 'node:dgram';
import { openEventStream } from './host.mjs';

// A loopback UDP receiver that collects datagrams.
export async function udpReceiver() {
  const s = dgram.createSocket('udp4');
  const got = [];
  const waiters = [];
  s.on('message', (m) => {
    got.push(m);
    while (waiters.length) waiters.shift()();
  });
  await new Promise((r) => s.bind(0, '127.0.0.1', r));
  return {
    port: s.address().port,
    async next(timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      while (!got.length) {
        if (Date.now() > deadline) throw new Error('no datagram arrived');
        await new Promise((r) => { waiters.push(r); setTimeout(r, 100); });
      }
      return got.shift();
    },
    close: () => s.close(),
  };
}

export async function sendUdp(port, bytes) {
  const s = dgram.createSocket('udp4');
  await new Promise((r, j) => s.send(Buffer.from(bytes), port, '127.0.0.1', (e) => (e ? j(e) : r())));
  s.close();
}

// A datagram of the program's MIDI test port (KSRN_TEST_MIDI_UDP), both ways: "@" + the port name + NUL + bytes.
export const midiDatagram = (port, bytes) => [...Buffer.from(`@${port}`), 0, ...bytes];

// MIDI messages to the program's test input port, as the port named `port` sent them.
export function midiSender(udpPort) {
  const send = (port, ...bytes) => sendUdp(udpPort, midiDatagram(port, bytes));
  return {
    send,
    noteOn: (n, port, ch = 1) => send(port, 0x90 + ch - 1, n, 100),
    noteOff: (n, port, ch = 1) => send(port, 0x80 + ch - 1, n, 0),
  };
}

// The "midi-in" and "rec-osc" events a browser page was handed, in order, with the back end's stamps (`t_ms`: when
// the program received each message; the recorder compares those, never the test's clock). The page's own
// listeners subscribed before this one, so an event counted here has been handled by them. `mark()` answers the
// count so far; `handed(from, n, event)` waits (inside the page, without polling) until n events of that kind
// arrived after the mark and answers them.
export async function watchEvents(page) {
  await page.evaluate(() => {
    const log = { events: [], waiters: [] };
    window.__eventLog = log;
    const keep = (event) => (e) => {
      log.events.push({ event, kind: e.kind, num: e.num, port: e.port, address: e.address, t_ms: e.t_ms });
      for (const wake of log.waiters.splice(0)) wake();
    };
    void window.__KSRN__.bridge.onMidiIn(keep("midi-in"));
    void window.__KSRN__.bridge.onRecOsc(keep("rec-osc"));
  });
  return {
    mark: () => page.evaluate(() => window.__eventLog.events.length),
    handed: (from, n, event = "midi-in", ms = 10000) =>
      page.evaluate(
        async ({ from, n, event, ms }) => {
          const log = window.__eventLog;
          const got = () => log.events.slice(from).filter((e) => e.event === event);
          const deadline = Date.now() + ms;
          while (got().length < n) {
            if (Date.now() > deadline) throw new Error(`the page was handed ${got().length} of ${n} "${event}" events`);
            await new Promise((r) => {
              log.waiters.push(r);
              setTimeout(r, 200);
            });
          }
          return got().slice(0, n);
        },
        { from, n, event, ms },
      ),
  };
}

// The "midi-in" and "rec-osc" events as the back end sent them, read by this process from the host's event
// stream, with no page in between. A Resolume answer sent once its press is seen here is stamped after the press
// and reaches the page right behind it, as a real Resolume's answer does; sent once a busy page has handled the
// press, it came later than the recorder's windows allow (seen as a chord learning nothing, and a stop at the
// release counted as no Piano). `emitted(from, n, event)` waits until n events of that kind came after the mark.
export async function emittedEvents(port, token) {
  const waiters = [];
  const { events, stream } = await openEventStream(`http://127.0.0.1:${port}`, token, () => {
    for (const wake of waiters.splice(0)) wake();
  });
  return {
    mark: () => events.length,
    async emitted(from, n, event = "midi-in", ms = 10000) {
      const got = () => events.slice(from).filter((e) => e.event === event).map((e) => e.payload);
      const deadline = Date.now() + ms;
      while (got().length < n) {
        if (Date.now() > deadline) throw new Error(`the back end sent ${got().length} of ${n} "${event}" events`);
        await new Promise((r) => {
          waiters.push(r);
          setTimeout(r, 200);
        });
      }
      return got().slice(0, n);
    },
    close: () => stream.destroy(),
  };
}
