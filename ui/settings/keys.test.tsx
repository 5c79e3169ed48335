import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { EMPTY_SETTINGS } from "./settingsModel";
import { KNOWLEDGE_KEY_COPY_PATH, KNOWLEDGE_KEYS_PATH, copyKnowledgeKey, loadKnowledgeKeys } from "./keys";
import { KeysSection } from "./KeysSection";

const WHOLE = "vk_0123456789abcdef0123456789abcdefwxyz";

describe("loading the knowledge keys", () => {
  it("reads the service's masked keys, and the settings document when the service fails", async () => {
    const masked = { userId: "u1", datasetId: "d1", apiKey: "••••wxyz" };
    const apiGet = vi.fn(async () => masked) as never;
    const fallback = vi.fn(async () => ({ userId: "u1", datasetId: "d1" }));
    expect(await loadKnowledgeKeys(apiGet, fallback)).toEqual(masked);
    expect((apiGet as ReturnType<typeof vi.fn>).mock.calls[0][0]).toBe(KNOWLEDGE_KEYS_PATH);
    expect(fallback).not.toHaveBeenCalled();

    const failing = vi.fn(async () => Promise.reject(new Error("503"))) as never;
    expect(await loadKnowledgeKeys(failing, fallback)).toEqual({ userId: "u1", datasetId: "d1" });
  });

  it("copies the whole key only when the service hands one over", async () => {
    const write = vi.fn(async () => true);
    const apiPost = vi.fn(async () => ({ apiKey: WHOLE })) as never;
    expect(await copyKnowledgeKey(apiPost, write)).toBe(true);
    expect((apiPost as ReturnType<typeof vi.fn>).mock.calls[0][0]).toBe(KNOWLEDGE_KEY_COPY_PATH);
    expect(write).toHaveBeenCalledWith(WHOLE);
    write.mockClear();
    expect(await copyKnowledgeKey(vi.fn(async () => ({ apiKey: "" })) as never, write)).toBe(false);
    expect(write).not.toHaveBeenCalled();
  });
});

describe("the keys section", () => {
  function show(apiKey: string | undefined, copyKey = vi.fn(async () => true)) {
    const say = vi.fn();
    render(<KeysSection s={{ data: { ...EMPTY_SETTINGS, keys: { userId: "u1", datasetId: "d1", apiKey } }, say }} copyKey={copyKey} />);
    return { say, copyKey };
  }

  it("asks for the whole key only on the copy click and never shows it", async () => {
    const { say, copyKey } = show("••••wxyz");
    expect(screen.getByTestId("masked-key")).toHaveTextContent("••••wxyz");
    expect(copyKey).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Copy key" }));
    await waitFor(() => expect(say).toHaveBeenLastCalledWith({ kind: "ok", text: "API key copied to the clipboard." }));
    expect(copyKey).toHaveBeenCalledTimes(1);
    expect(document.body.textContent).not.toContain(WHOLE);
  });

  it.each([
    ["a refused copy", vi.fn(async () => false)],
    ["a failed request", vi.fn(async () => Promise.reject(new Error("401")))],
  ])("reports %s in the notice", async (_name, copyKey) => {
    const { say } = show("••••wxyz", copyKey);
    fireEvent.click(screen.getByRole("button", { name: "Copy key" }));
    await waitFor(() => expect(say).toHaveBeenLastCalledWith({ kind: "error", text: "Could not copy the API key" }));
  });

  it("offers no copy without a key", () => {
    show(undefined);
    expect(screen.getByTestId("masked-key")).toHaveTextContent("—");
    expect(screen.queryByRole("button", { name: "Copy key" })).toBeNull();
  });
});
