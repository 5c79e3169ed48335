import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { MessageView } from "../../../ui/chat/message/MessageView";
import { layoutAnswers } from "../answer.mjs";

/**
 * Whether the answer's containment rules move anything: every element of answers holding the
 * list and quote shapes is measured as shipped, then with all containment off (and the margins it
 * drops put back), and compared by position and size.
 */
export interface LayoutCheck {
  elements: number;
  /** Boxes that were laid out on their own as shipped. */
  contained: number;
  moved: string[];
}

const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

function boxes(container: Element): DOMRect[] {
  return Array.from(container.querySelectorAll(".chat-markdown, .chat-markdown *"), (el) => el.getBoundingClientRect());
}

const same = (a: DOMRect, b: DOMRect) =>
  Math.abs(a.x - b.x) < 0.01 && Math.abs(a.y - b.y) < 0.01 && Math.abs(a.width - b.width) < 0.01 && Math.abs(a.height - b.height) < 0.01;

export async function checkLayout(): Promise<LayoutCheck> {
  const result: LayoutCheck = { elements: 0, contained: 0, moved: [] };
  const host = document.getElementById("root")!;
  for (const [n, text] of layoutAnswers().entries()) {
    const root = createRoot(host);
    flushSync(() =>
      root.render(
        <div className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-4 py-6 sm:px-6">
          <MessageView message={{ role: "assistant", content: text }} portalUrl="https://portal.invalid" />
        </div>,
      ),
    );
    await frame();
    const elements = Array.from(host.querySelectorAll(".chat-markdown, .chat-markdown *"));
    result.contained += elements.filter((el) => getComputedStyle(el).contain !== "none").length;
    const shipped = boxes(host);
    const off = document.createElement("style");
    off.textContent = ".chat-markdown, .chat-markdown * { contain: none !important; }";
    document.head.append(off);
    host.querySelectorAll(".md-flow").forEach((el) => el.classList.remove("md-flow"));
    await frame();
    const plain = boxes(host);
    off.remove();
    result.elements += elements.length;
    elements.forEach((el, i) => {
      if (same(shipped[i], plain[i])) return;
      const where = `${el.tagName.toLowerCase()} "${(el.textContent ?? "").slice(0, 30)}"`;
      result.moved.push(`answer ${n}: ${where} ${fmt(plain[i])} -> ${fmt(shipped[i])}`);
    });
    root.unmount();
  }
  return result;
}

const fmt = (r: DOMRect) => `(${r.x.toFixed(1)}, ${r.y.toFixed(1)} ${r.width.toFixed(1)}×${r.height.toFixed(1)})`;
