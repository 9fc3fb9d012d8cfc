import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

// Placeholder mini window until its panel lands.
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <main style={{ fontFamily: "sans-serif", padding: 12 }}>Kestrune mini</main>
  </StrictMode>,
);
