import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { shell } from "../shell/host";

// Placeholder main window: proves the host round trip until the real window frame lands.
function App() {
  const [events, setEvents] = useState<string[]>([]);
  const [answer, setAnswer] = useState<string>("");
  useEffect(() => {
    const s = shell();
    const offs = ["quit-requested", "mini-window", "open-project-file", "web-remote-cmd", "test-event"].map((name) =>
      s.listen(name, (p) => setEvents((e) => [...e, `${name} ${JSON.stringify(p)}`])),
    );
    s.invoke("mini_is_open").then(
      (v) => setAnswer(JSON.stringify(v)),
      (e) => setAnswer(String(e)),
    );
    return () => offs.forEach((off) => off());
  }, []);
  return (
    <main style={{ fontFamily: "sans-serif", padding: 24, background: "#16181d", color: "#e8e8e8", minHeight: "100vh" }}>
      <h1>Kestrune</h1>
      <p data-testid="answer">{answer}</p>
      <ul data-testid="events">
        {events.map((e, i) => (
          <li key={i}>{e}</li>
        ))}
      </ul>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
