import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts";
import { App } from "./shell/App";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
