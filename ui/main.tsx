import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts";
import { App } from "./shell/App";
// Last, so the colour helpers win over every screen's own colours.
import "./styles/colours.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
