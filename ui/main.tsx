import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts";

function Placeholder() {
  return <main>veyra</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
