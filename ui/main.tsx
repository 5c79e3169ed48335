// First, so the account check starts before the rest of the interface is evaluated.
import { firstRenderReady } from "./frame/startCheck";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./assets/styles.css";
import { App } from "./frame/App";

const root = document.getElementById("root");
if (root) {
  void firstRenderReady.then(() =>
    createRoot(root).render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
}
