// Loopback UDP helpers for the MIDI integration tests (the host itself comes from host.mjs).
import dgram from 'node:dgram';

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

// MIDI messages to the program's test input port (KSRN_TEST_MIDI_UDP), each "@" + the port name + NUL + bytes.
export function midiSender(udpPort) {
  const send = (port, ...bytes) => sendUdp(udpPort, [...Buffer.from(`@${port}`), 0, ...bytes]);
  return {
    send,
    noteOn: (n, port, ch = 1) => send(port, 0x90 + ch - 1, n, 100),
    noteOff: (n, port, ch = 1) => send(port, 0x80 + ch - 1, n, 0),
  };
}
