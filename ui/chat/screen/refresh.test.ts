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

it("spaces refreshes by what they take, between the interval and the longest spacing", async () => {
  vi.useRealTimers();
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
  let clock = 0;
  const frames = spacedFrames(100, () => clock, { share: 0.25, maxMs: 125 });
  // A refresh's time is measured up to a task queued once it has run, as after a drawn frame.
  const refreshTaking = async (ms: number) => {
    frames.requestFrame(() => (clock += ms));
    vi.advanceTimersByTime(20);
    await new Promise((resolve) => setTimeout(resolve, 5));
    clock += 500;
  };
  expect(frames.spacingMs()).toBe(100);
  await refreshTaking(28);
  expect(frames.spacingMs()).toBeCloseTo(112); // a quarter of the time
  await refreshTaking(10);
  expect(frames.spacingMs()).toBe(100); // never closer than the interval
  for (let i = 0; i < 5; i++) await refreshTaking(60);
  expect(frames.spacingMs()).toBe(125); // never fewer than 8 a second
  for (let i = 0; i < 20; i++) await refreshTaking(5);
  expect(frames.spacingMs()).toBe(100);
});
