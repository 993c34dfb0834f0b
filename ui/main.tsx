import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts";
import { App } from "./app/App";
import { installAppearance } from "./styles/appearance";
// Last, so the colour helpers win over every screen's own colours.
import "./styles/colours.css";

// Before the first paint, so a dark choice never flashes light.
installAppearance();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
