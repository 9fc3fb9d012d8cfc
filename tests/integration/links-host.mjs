// Shared by the sibling-link tests: a loopback socket for playing the two siblings.
// Not a test itself (no .test.mjs ending).
import dgram from "node:dgram";

// A UDP socket on 127.0.0.1 that keeps every datagram it receives as parsed JSON (text kept too).
export async function udpPeer(port = 0) {
  const sock = dgram.createSocket("udp4");
  const got = [];
  sock.on("message", (msg, rinfo) => {
    let json = null;
    try {
      json = JSON.parse(msg.toString("utf8"));
    } catch {}
    got.push({ text: msg.toString("utf8"), json, from: rinfo, at: Date.now() });
  });
  await new Promise((r) => sock.bind(port, "127.0.0.1", r));
  const send = (obj, toPort) =>
    new Promise((r) => sock.send(typeof obj === "string" ? obj : JSON.stringify(obj), toPort, "127.0.0.1", () => r()));
  return { sock, got, port: sock.address().port, send, close: () => sock.close() };
}
