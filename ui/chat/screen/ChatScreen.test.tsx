import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { ChatScreen } from "./ChatScreen";
import { MessageView } from "../message/MessageView";
import { fakeServices, manualFrames, tick } from "../../tests/fakes/chatFakes";
import { formatFileSize } from "../turn/suggestions";
import { registerChatExtension, type ChatExtension } from "../turn/extensions";

function mount(path: string, over: Parameters<typeof fakeServices>[0] = {}, extensions: ChatExtension[] = []) {
  const { services, stream } = fakeServices(over);
  const frames = manualFrames();
  const element = <ChatScreen services={services} env={frames} extensions={extensions} />;
  const router = createMemoryRouter(
    [
      { path: "/", element },
      { path: "/ask", element },
      { path: "/c/:id", element },
      { path: "/sessions", element: <div>History</div> },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  return { router, stream, services, frames };
}

const composer = () => screen.getByLabelText("Message");

describe("ChatScreen", () => {
  it("offers the empty screen, sends with Enter and streams into one kept screen across routes", async () => {
    const { router, stream, frames } = mount("/");
    expect(screen.getByText("How can I help you today?")).toBeInTheDocument();
    expect(screen.getByTitle("Send")).toBeDisabled();

    fireEvent.keyDown(composer(), { key: "Enter" });
    expect(stream.streamChat).not.toHaveBeenCalled();
    fireEvent.change(composer(), { target: { value: "Top region?" } });
    fireEvent.keyDown(composer(), { key: "Enter", shiftKey: true });
    expect(stream.streamChat).not.toHaveBeenCalled();
    fireEvent.keyDown(composer(), { key: "Enter" });

    const turn = await stream.next();
    expect(await screen.findByText("Thinking...")).toBeInTheDocument();
    expect(screen.getByTitle("Stop")).toBeInTheDocument();
    act(() => {
      turn.cb.onPlan!({ tools: ["query_data", "compare"], maxIterations: 6 });
      turn.cb.onToolStart!("query_data");
      turn.cb.onProgress!({ tool: "query_data", status: "running", ok: true, elapsedMs: 0, error: "" });
      turn.cb.onProgress!({ tool: "compare", status: "completed", ok: false, elapsedMs: 31, error: "x" });
      turn.cb.onFinding!({ title: "North dropped", severity: "high", status: "", tool: "" });
    });
    const progress = screen.getByTestId("progress-block");
    expect(progress).toHaveTextContent("Velmora · investigating");
    expect(progress).toHaveTextContent("2 capabilities available · up to 6 steps");
    expect(progress).toHaveTextContent("Working: query_data");
    const rows = within(screen.getByTestId("tool-rows")).getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual(["●query_datarunning…", "✕compare31ms"]);
    expect(screen.getByText("North dropped")).toHaveClass("text-danger");

    act(() => {
      turn.cb.onToolComplete!("query_data", true);
      turn.cb.onToken!("**North** ");
      turn.cb.onToken!("leads");
    });
    expect(screen.queryByTestId("message-streaming")).toBeNull();
    act(() => frames.flush());
    expect(within(screen.getByTestId("message-streaming")).getByText("North").tagName).toBe("STRONG");

    act(() => turn.cb.onComplete!({ conversationId: "c1", usage: { totalTokens: 1234 }, elapsedMs: 2300 }));
    expect(router.state.location.pathname).toBe("/c/c1");
    expect(router.state.historyAction).toBe("REPLACE");
    expect(screen.getByTestId("session-tokens")).toHaveTextContent("1,234 tokens");
    expect(screen.getByTestId("message-footer")).toHaveTextContent("1,234 tokens · 2.3s");
    expect(screen.getByText("Regenerate")).toBeInTheDocument();
    expect(screen.getByText("Top region?")).toBeInTheDocument();
  });

  it("keeps the streamed blocks drawn when the answer finishes, and draws a stored one the same way", async () => {
    const { stream, frames } = mount("/");
    fireEvent.change(composer(), { target: { value: "Report?" } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    const turn = await stream.next();
    const text = "# Review\n\nNorth **leads**.\n\n- one\n\n- two\n\nLast line";
    act(() => {
      turn.cb.onToken!(text.slice(0, 30));
      frames.flush();
    });
    act(() => {
      turn.cb.onToken!(text.slice(30));
      frames.flush();
    });
    const streamed = screen.getByTestId("message-streaming");
    const heading = within(streamed).getByRole("heading", { name: "Review" });
    const list = within(streamed).getByRole("list");

    act(() => turn.cb.onComplete!({ conversationId: "", usage: { totalTokens: 9 } }));
    const finished = screen.getByTestId("message-assistant");
    expect(screen.queryByTestId("message-streaming")).toBeNull();
    // The same elements, not a second rendering of the answer.
    expect(within(finished).getByRole("heading", { name: "Review" })).toBe(heading);
    expect(within(finished).getByRole("list")).toBe(list);
    expect(within(list).getAllByRole("listitem")).toHaveLength(2);
    const drawn = finished.querySelector(".chat-markdown")!.innerHTML;

    // A stored answer is drawn as the finished one was.
    const { unmount } = render(<MessageView message={{ role: "assistant", content: text }} portalUrl="" />);
    expect(screen.getAllByTestId("message-assistant")[1].querySelector(".chat-markdown")!.innerHTML).toBe(drawn);
    unmount();
  });

  // A new conversation takes its id as its first answer finishes, which changes the address.
  it.each([
    ["in the conversation shown", ""],
    ["that gives a new conversation its id", "c-new"],
  ])("keeps a finished answer %s in view at once, and scrolls smoothly to other new messages", async (_name, conversationId) => {
    const scrolls = vi.fn();
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = scrolls;
    try {
      const { stream, frames } = mount("/");
      const conversation = screen.getByTestId("conversation");
      let top = 0;
      Object.defineProperty(conversation, "scrollHeight", { configurable: true, get: () => 5000 });
      Object.defineProperty(conversation, "scrollTop", { configurable: true, get: () => top, set: (v: number) => void (top = v) });
      fireEvent.change(composer(), { target: { value: "Report?" } });
      fireEvent.keyDown(composer(), { key: "Enter" });
      const turn = await stream.next();
      expect(scrolls).toHaveBeenLastCalledWith({ behavior: "smooth", block: "end" });
      act(() => {
        turn.cb.onToken!("A long answer");
        frames.flush();
      });
      scrolls.mockClear();
      act(() => turn.cb.onComplete!({ conversationId }));
      await act(tick);
      expect(scrolls).not.toHaveBeenCalled();
      expect(top).toBe(5000);
    } finally {
      Element.prototype.scrollIntoView = original;
    }
  });

  it("acts on ?q= once and leaves the address without it", async () => {
    const { router, stream } = mount("/?q=Hello");
    expect((await stream.next()).request.message).toBe("Hello");
    expect(router.state.location.search).toBe("");
    await act(() => router.navigate("/?q=Hello"));
    await tick();
    expect(stream.streamChat).toHaveBeenCalledTimes(1);
  });

  it("loads a conversation from its address and sends the feed's prompt in it", async () => {
    const { stream, services, router } = mount("/c/c7?q=Why%20the%20drop%3F&from=feed", {
      loadConversationMessages: async () => [
        { role: "user", content: "Earlier" },
        { role: "assistant", content: "Answer", interaction: { kind: "approval", question: "Proceed?", options: Array.from({ length: 10 }, (_, i) => `o${i}`) } },
      ],
    });
    const turn = await stream.next();
    expect(turn.request).toMatchObject({ message: "Why the drop?", conversationId: "c7" });
    expect(router.state.location.pathname).toBe("/c/c7");
    expect(router.state.location.search).toBe("");
    expect(services.getSetting).toHaveBeenCalled();
    await act(() => turn.end());
    expect(screen.getByText("Earlier")).toBeInTheDocument();
  });

  it("shows a stored interaction with 8 options that answer past the gate", async () => {
    const { stream } = mount("/c/c7", {
      loadConversationMessages: async () => [
        { role: "user", content: "Earlier" },
        { role: "assistant", content: "Answer", interaction: { kind: "approval", question: "Proceed?", options: Array.from({ length: 10 }, (_, i) => `o${i}`) } },
      ],
    });
    const panel = await screen.findByTestId("interaction-panel");
    expect(panel).toHaveTextContent("Confirmation needed");
    expect(within(panel).getAllByRole("button")).toHaveLength(8);
    fireEvent.click(within(panel).getByText("o2"));
    expect((await stream.next()).request.message).toBe("o2");
  });

  it("runs a feature's gate and shows its panel, which answers past the gate", async () => {
    const seen: string[] = [];
    const asking: ChatExtension = {
      name: "asking",
      create: ({ store }) => ({
        hooks: {
          gate: async ({ text }) => {
            store.setFeature("asking", text);
            return { outcome: "decision" };
          },
          resetForNewChat: () => seen.push("asking"),
        },
        panels: [
          {
            slot: "decision",
            isOpen: (state) => Boolean(state.features.asking),
            Component: ({ session, state }) => (
              <button type="button" onClick={() => void session.sendTurn(`yes to ${state.features.asking}`, { skipGate: true })}>
                Decide
              </button>
            ),
          },
        ],
      }),
    };
    const listening: ChatExtension = { name: "listening", create: () => ({ hooks: { resetForNewChat: () => seen.push("listening") } }) };
    const { stream } = mount("/", {}, [asking, listening]);
    fireEvent.change(composer(), { target: { value: "Delete old rows" } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    fireEvent.click(await screen.findByText("Decide"));
    expect((await stream.next()).request.message).toBe("yes to Delete old rows");
    expect(stream.streamChat).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByTitle("New chat"));
    expect(seen).toEqual(["asking", "listening"]);
  });

  it("refuses a second feature under a registered name", () => {
    const one: ChatExtension = { name: "one", create: () => ({}) };
    registerChatExtension(one);
    registerChatExtension(one);
    expect(() => registerChatExtension({ name: "one", create: () => ({}) })).toThrow('named "one"');
  });

  it("attaches dropped files once, shows their size and refuses those over 20 MB", () => {
    mount("/");
    const area = screen.getByTestId("chat-screen");
    const file = new File(["a,b\n1,2\n"], "sales.csv", { type: "text/csv" });
    const big = Object.defineProperty(new File([""], "video.mp4"), "size", { value: 20 * 1024 * 1024 + 1 });
    fireEvent.dragOver(area, { dataTransfer: { types: ["Files"], files: [] } });
    expect(screen.getByText("Drop files to attach")).toBeInTheDocument();
    fireEvent.drop(area, { dataTransfer: { types: ["Files"], files: [file, big] } });
    fireEvent.drop(area, { dataTransfer: { types: ["Files"], files: [file] } });
    expect(screen.queryByText("Drop files to attach")).toBeNull();
    const chips = within(screen.getByLabelText("Attached files")).getAllByRole("listitem");
    expect(chips).toHaveLength(1);
    expect(chips[0]).toHaveTextContent("sales.csv8 B");
    expect(screen.getByRole("alert")).toHaveTextContent("video.mp4 is larger than 20 MB");
    fireEvent.click(screen.getByTitle("Dismiss"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByTitle("Send")).toBeEnabled();
  });
});

it.each([
  [0, "0 B"],
  [1023, "1023 B"],
  [1024, "1 KB"],
  [1535, "1 KB"],
  [1536, "2 KB"],
  [1048575, "1024 KB"],
  [1048576, "1.0 MB"],
  [20 * 1048576, "20.0 MB"],
  [1572864, "1.5 MB"],
])("formatFileSize(%i) is %s", (bytes, text) => {
  expect(formatFileSize(bytes)).toBe(text);
});
