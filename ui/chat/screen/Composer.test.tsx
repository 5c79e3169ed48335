import { afterEach, describe, expect, it } from "vitest";
import { startTransition } from "react";
import { createRoot, type Root } from "react-dom/client";
import { createMemoryRouter, RouterProvider } from "react-router";
import { ChatScreen } from "./ChatScreen";
import { fakeServices, manualFrames } from "../../tests/fakes/chatFakes";

// Typing as a keyboard does: the browser changes the box's own value, then reports an input event.
function key(area: HTMLTextAreaElement, typed: string) {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, area.value + typed);
  area.dispatchEvent(new Event("input", { bubbles: true }));
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 50));

let root: Root | null = null;
afterEach(() => {
  root?.unmount();
  root = null;
  document.body.innerHTML = "";
});

describe("the composer right after the chat screen appears", () => {
  it("keeps what is typed before the screen has started listening to its store", async () => {
    // Rendered outside act, as in the app: the screen appears in a navigation's transition and
    // its effects (the store subscription among them) run in a later task.
    const actEnv = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    const wasAct = actEnv.IS_REACT_ACT_ENVIRONMENT;
    actEnv.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      const { services, stream } = fakeServices();
      const element = <ChatScreen services={services} env={manualFrames()} extensions={[]} />;
      const router = createMemoryRouter([{ path: "/", element }], { initialEntries: ["/"] });
      const container = document.body.appendChild(document.createElement("div"));
      const seen: { value: string; send: boolean }[] = [];
      let area: HTMLTextAreaElement | null = null;
      const typed = new Promise<void>((resolve) => {
        // Runs as a microtask after the commit that shows the box, before the screen's effects.
        const observer = new MutationObserver(() => {
          area = container.querySelector<HTMLTextAreaElement>('textarea[aria-label="Message"]');
          if (!area) return;
          observer.disconnect();
          key(area, "What are");
          const sendable = () => !container.querySelector<HTMLButtonElement>('[aria-label="Send"]')!.disabled;
          seen.push({ value: area.value, send: sendable() });
          key(area, " the top regions?");
          seen.push({ value: area.value, send: sendable() });
          resolve();
        });
        observer.observe(container, { childList: true, subtree: true });
      });
      root = createRoot(container);
      startTransition(() => root!.render(<RouterProvider router={router} />));
      await typed;
      await settle();

      expect(seen).toEqual([
        { value: "What are", send: true },
        { value: "What are the top regions?", send: true },
      ]);
      expect(area!.value).toBe("What are the top regions?");

      area!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
      const turn = await stream.next();
      expect(turn.request.message).toBe("What are the top regions?");
      await settle();
      expect(area!.value).toBe("");
    } finally {
      actEnv.IS_REACT_ACT_ENVIRONMENT = wasAct;
    }
  });
});
