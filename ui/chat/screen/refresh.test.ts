import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { spacedFrames } from "./refresh";

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] }));
afterEach(() => vi.useRealTimers());

it("draws on a frame, at most once per interval, and cancels a refresh that is waiting or due", () => {
  const frames = spacedFrames(100);
  const drawn: number[] = [];
  const draw = () => drawn.push(performance.now());

  frames.requestFrame(draw);
  vi.advanceTimersByTime(20);
  expect(drawn).toHaveLength(1); // the first refresh waits only for a frame

  frames.requestFrame(draw);
  vi.advanceTimersByTime(50);
  expect(drawn).toHaveLength(1);
  vi.advanceTimersByTime(100);
  expect(drawn).toHaveLength(2);
  expect(drawn[1] - drawn[0]).toBeGreaterThanOrEqual(100);

  const waiting = frames.requestFrame(draw);
  frames.cancelFrame(waiting);
  vi.advanceTimersByTime(300);
  const due = frames.requestFrame(draw);
  frames.cancelFrame(due);
  vi.advanceTimersByTime(300);
  expect(drawn).toHaveLength(2);
});
