import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { ElapsedTimer } from "./ElapsedTimer";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(100_000);
});
afterEach(() => vi.useRealTimers());

it("counts whole seconds from the start, never below zero, and restarts with a new start", () => {
  const { container, rerender } = render(<ElapsedTimer startedAt={97_500} />);
  expect(container.textContent).toBe(" · 2s");
  act(() => vi.advanceTimersByTime(1000));
  expect(container.textContent).toBe(" · 3s");

  rerender(<ElapsedTimer startedAt={105_000} />);
  expect(container.textContent).toBe(" · 0s");
  act(() => vi.advanceTimersByTime(6000));
  expect(container.textContent).toBe(" · 2s");

  rerender(<ElapsedTimer startedAt={null} />);
  expect(container.textContent).toBe("");
});
