import { act, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderAt } from "../tests/fakes/router";
import { COMMAND_PALETTE_EVENT, MENU_ACTION_EVENT, registerChatShortcuts, type ChatShortcutHandlers } from "./actions";
import { shortcutFor } from "./bindings";
import { ShortcutKeys } from "./ShortcutKeys";

type Place = "page" | "input" | "textarea" | "editable" | "checkbox";

function editable(): HTMLElement {
  const el = document.createElement("div");
  el.setAttribute("contenteditable", "true");
  return el;
}

function target(place: Place): HTMLElement {
  if (place === "page") return document.body;
  const el =
    place === "textarea"
      ? document.createElement("textarea")
      : place === "editable"
        ? editable()
        : Object.assign(document.createElement("input"), { type: place === "checkbox" ? "checkbox" : "text" });
  document.body.appendChild(el);
  return el;
}

/** A key press as the browser delivers it at `place`; answers the shortcut it asked for. */
function actionAt(place: Place, init: KeyboardEventInit): string | null {
  const el = target(place);
  let found: string | null = "not delivered";
  const listen = (event: KeyboardEvent) => (found = shortcutFor(event)?.action ?? null);
  window.addEventListener("keydown", listen);
  el.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  window.removeEventListener("keydown", listen);
  if (el !== document.body) el.remove();
  return found;
}

describe("which key asks for what", () => {
  const ctrl = (key: string, code: string, more: KeyboardEventInit = {}) => ({ key, code, ctrlKey: true, ...more });
  // [keys, outside a field, inside a text field]
  const cases: [string, KeyboardEventInit, string | null, string | null][] = [
    ["Ctrl+K", ctrl("k", "KeyK"), "command-palette", "command-palette"],
    ["Ctrl+K on a Cyrillic layout", ctrl("л", "KeyK"), "command-palette", "command-palette"],
    ["Ctrl+/", ctrl("/", "Slash"), "shortcut-help", "shortcut-help"],
    ["Ctrl+/ typed with Shift (German layout)", ctrl("/", "Digit7", { shiftKey: true }), "shortcut-help", "shortcut-help"],
    ["Escape", { key: "Escape", code: "Escape" }, "stop-answer", "stop-answer"],
    ["Ctrl+Shift+O", ctrl("O", "KeyO", { shiftKey: true }), "new-chat", null],
    ["Ctrl+Shift+C", ctrl("C", "KeyC", { shiftKey: true }), "copy-last-answer", null],
    ["/", { key: "/", code: "Slash" }, "focus-composer", null],
    ["Ctrl+1", ctrl("1", "Digit1"), "go:/", null],
    ["Ctrl+1 on a French layout", ctrl("&", "Digit1"), "go:/", null],
    ["Ctrl+3", ctrl("3", "Digit3"), "go:/sessions", null],
    ["Ctrl+8", ctrl("8", "Digit8"), "go:/settings", null],
    ["Ctrl+9", ctrl("9", "Digit9"), null, null],
    ["Alt+K", { key: "k", code: "KeyK", altKey: true }, null, null],
    ["K alone", { key: "k", code: "KeyK" }, null, null],
  ];
  it.each(cases)("%s", (_name, init, outside, inside) => {
    expect(actionAt("page", init)).toBe(outside);
    expect(actionAt("checkbox", init)).toBe(outside);
    for (const place of ["input", "textarea", "editable"] as const) expect(actionAt(place, init)).toBe(inside);
  });

  // Text editing, caret movement and the window's own menu keys stay theirs, in a field or not.
  const reserved: [string, KeyboardEventInit][] = [
    ["Ctrl+A", ctrl("a", "KeyA")],
    ["Ctrl+C", ctrl("c", "KeyC")],
    ["Ctrl+V", ctrl("v", "KeyV")],
    ["Ctrl+X", ctrl("x", "KeyX")],
    ["Ctrl+Z", ctrl("z", "KeyZ")],
    ["Ctrl+Shift+Z", ctrl("Z", "KeyZ", { shiftKey: true })],
    ["Ctrl+Y", ctrl("y", "KeyY")],
    ["Ctrl+Q", ctrl("q", "KeyQ")],
    ["Ctrl+W", ctrl("w", "KeyW")],
    ["F11", { key: "F11", code: "F11" }],
    ...["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"].flatMap(
      (key): [string, KeyboardEventInit][] => [
        [key, { key, code: key }],
        [`Shift+${key}`, { key, code: key, shiftKey: true }],
        [`Ctrl+${key}`, ctrl(key, key)],
      ],
    ),
  ];
  it.each(reserved)("%s is left to the page", (_name, init) => {
    for (const place of ["page", "input", "textarea", "editable"] as const) expect(actionAt(place, init)).toBeNull();
  });

  it("ignores a key while an input method is composing, and one a field already handled", () => {
    expect(actionAt("textarea", { key: "k", code: "KeyK", ctrlKey: true, isComposing: true })).toBeNull();
    const el = target("input");
    el.addEventListener("keydown", (e) => e.preventDefault());
    let found: unknown = "not delivered";
    const listen = (event: KeyboardEvent) => (found = shortcutFor(event));
    window.addEventListener("keydown", listen);
    el.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    window.removeEventListener("keydown", listen);
    expect(found).toBeNull();
  });
});

describe("the frame's shortcuts", () => {
  let chat: ChatShortcutHandlers & { running: boolean };
  let unregister: (() => void) | null = null;

  beforeEach(() => {
    chat = {
      running: false,
      newChat: vi.fn(),
      stop: vi.fn(() => chat.running),
      focusComposer: vi.fn(),
      lastAnswer: vi.fn(() => "Revenue was 1,200."),
    };
  });
  afterEach(() => unregister?.());

  const press = (init: KeyboardEventInit, at: Element = document.body) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => void at.dispatchEvent(event));
    return event.defaultPrevented;
  };

  it("dispatches the palette's event for Ctrl+K, also from inside the composer", () => {
    renderAt("/", <ShortcutKeys />);
    const opened = vi.fn();
    window.addEventListener(COMMAND_PALETTE_EVENT, opened);
    const composer = target("textarea");
    expect(press({ key: "k", code: "KeyK", ctrlKey: true }, composer)).toBe(true);
    expect(press({ key: "k", code: "KeyK", ctrlKey: true })).toBe(true);
    window.removeEventListener(COMMAND_PALETTE_EVENT, opened);
    expect(opened).toHaveBeenCalledTimes(2);
    composer.remove();
  });

  it("opens and closes the help sheet, which lists the keys", () => {
    renderAt("/", <ShortcutKeys />);
    press({ key: "/", code: "Slash", ctrlKey: true });
    const sheet = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    expect(sheet).toHaveTextContent("Command palette");
    expect(sheet).toHaveTextContent("Ctrl+K");
    expect(sheet).toHaveTextContent("Ctrl+Shift+O");
    expect(press({ key: "Escape" })).toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("moves between screens outside text fields only", () => {
    renderAt("/", <ShortcutKeys />);
    const field = target("input");
    press({ key: "3", code: "Digit3", ctrlKey: true }, field);
    expect(screen.getByTestId("location")).toHaveTextContent(/^\/$/);
    press({ key: "7", code: "Digit7", ctrlKey: true });
    expect(screen.getByTestId("location")).toHaveTextContent("/reports");
    field.remove();
  });

  it("stops a running answer with Escape, and lets Escape through when nothing runs", () => {
    renderAt("/", <ShortcutKeys />);
    unregister = registerChatShortcuts(chat);
    const composer = target("textarea");
    expect(press({ key: "Escape" }, composer)).toBe(false);
    chat.running = true;
    expect(press({ key: "Escape" }, composer)).toBe(true);
    expect(chat.stop).toHaveBeenCalledTimes(2);
    composer.remove();
  });

  it("starts a new chat, but not from inside the composer where it would drop the text", () => {
    renderAt("/", <ShortcutKeys />);
    unregister = registerChatShortcuts(chat);
    const composer = target("textarea");
    press({ key: "O", code: "KeyO", ctrlKey: true, shiftKey: true }, composer);
    expect(chat.newChat).not.toHaveBeenCalled();
    press({ key: "O", code: "KeyO", ctrlKey: true, shiftKey: true });
    expect(chat.newChat).toHaveBeenCalledTimes(1);
    composer.remove();
  });

  it("focuses the message box once the chat is there when pressed on another screen", () => {
    renderAt("/reports", <ShortcutKeys />);
    press({ key: "/", code: "Slash" });
    expect(screen.getByTestId("location")).toHaveTextContent(/^\/$/);
    unregister = registerChatShortcuts(chat);
    expect(chat.focusComposer).toHaveBeenCalledTimes(1);
  });

  it("copies the last answer to the clipboard", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    renderAt("/", <ShortcutKeys />);
    unregister = registerChatShortcuts(chat);
    press({ key: "C", code: "KeyC", ctrlKey: true, shiftKey: true });
    expect(writeText).toHaveBeenCalledWith("Revenue was 1,200.");
  });

  it("runs the window menu's actions, and nothing for an action it does not know", () => {
    renderAt("/", <ShortcutKeys />);
    unregister = registerChatShortcuts(chat);
    const opened = vi.fn();
    window.addEventListener(COMMAND_PALETTE_EVENT, opened);
    const menu = (action: unknown) => act(() => void window.dispatchEvent(new CustomEvent(MENU_ACTION_EVENT, { detail: { action } })));
    menu("new-chat");
    menu("command-palette");
    menu("go:/data");
    menu("go:/elsewhere");
    menu({ toString: () => "new-chat" });
    window.removeEventListener(COMMAND_PALETTE_EVENT, opened);
    expect(chat.newChat).toHaveBeenCalledTimes(1);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("location")).toHaveTextContent("/data");
  });
});
