// What the recording benches share: the browser host with the MIDI test port, a main page with a new 25 fps show
// playing and the recorder armed, the page noting the time of each store update of clips, cues or folders
// (`window.__recBench.updates`) and its undo depth at arming, and a UDP socket to send MIDI and Resolume's OSC from.
import { createSocket } from "node:dgram";
import { createRequire } from "node:module";
import { join } from "node:path";
import { freePort, launchBrowser, openMainPage, startHost } from "../tests/integration/frontend-browser.mjs";
import { midiDatagram } from "../tests/integration/midi-host.mjs";

const osc = createRequire(join(process.env.KSRN_SOURCE_DIR || ".", "frontend/node_modules") + "/")("osc");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function armedRecordingPage() {
  const midiPort = await freePort("udp");
  const host = await startHost({ env: { KSRN_TEST_MIDI_UDP: String(midiPort) } });
  const { browser, close } = await launchBrowser();
  const { page, oscInPort } = await openMainPage(browser, host);
  const sock = createSocket("udp4");
  await new Promise((r) => sock.bind(0, "127.0.0.1", r));
  await page.evaluate(() => {
    const k = window.__KSRN__;
    k.useStore.getState().newProject();
    k.transport.setFps(25);
    k.transport.transport.play();
    window.__recBench = { updates: [], history: k.useStore.getState()._history.length };
    k.useStore.subscribe((s, p) => {
      if (s.clips !== p.clips || s.cues !== p.cues || s.folders !== p.folders) window.__recBench.updates.push(performance.now());
    });
    k.midiRec.setRecArmed(true);
  });
  return {
    page,
    // A MIDI message on the test port, as the port named `port` sent it.
    midi: (port, bytes) => sock.send(Buffer.from(midiDatagram(port, bytes)), midiPort, "127.0.0.1"),
    // A message from Resolume to the program's OSC input.
    resolume: (address, arg) => sock.send(Buffer.from(osc.writePacket({ address, args: [arg] }, { metadata: true })), oscInPort, "127.0.0.1"),
    async end() {
      sock.close();
      await close();
      await host.stop();
      host.cleanup();
    },
  };
}
