import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useQuery } from "./useQuery";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

afterEach(() => vi.useRealTimers());

describe("useQuery", () => {
  it("drops an older answer that lands after a newer one", async () => {
    const first = deferred<string>();
    const second = deferred<string>();
    const load = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { result, rerender } = renderHook(({ key }) => useQuery(load, { deps: [key] }), { initialProps: { key: "a" } });
    rerender({ key: "b" });
    await act(async () => second.resolve("b"));
    await act(async () => first.resolve("a"));
    expect(result.current.data).toBe("b");
    expect(result.current.loading).toBe(false);
  });

  it("keeps the last data on a failure and on an undefined answer, and clears the error on success", async () => {
    const load = vi
      .fn()
      .mockResolvedValueOnce(1)
      .mockRejectedValueOnce(new Error("down"))
      .mockResolvedValueOnce(undefined)
      .mockResolvedValueOnce(4);
    const { result } = renderHook(() => useQuery(load));
    await act(async () => {});
    expect(result.current.data).toBe(1);
    await act(() => result.current.reload());
    expect(result.current).toMatchObject({ data: 1, loading: false });
    expect((result.current.error as Error).message).toBe("down");
    await act(() => result.current.reload());
    expect(result.current).toMatchObject({ data: 1, error: undefined });
    await act(() => result.current.reload());
    expect(result.current.data).toBe(4);
  });

  it("polls on its interval and stops when unmounted", async () => {
    vi.useFakeTimers();
    const load = vi.fn().mockResolvedValue("x");
    const { unmount } = renderHook(() => useQuery(load, { intervalMs: 1000 }));
    await act(async () => {});
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(2000));
    expect(load).toHaveBeenCalledTimes(3);
    unmount();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(load).toHaveBeenCalledTimes(3);
  });

  it("loads nothing while disabled", async () => {
    const load = vi.fn().mockResolvedValue("x");
    const { result } = renderHook(() => useQuery(load, { enabled: false }));
    await act(async () => {});
    expect(load).not.toHaveBeenCalled();
    expect(result.current.loading).toBe(false);
  });
});
