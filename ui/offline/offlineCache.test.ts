import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CACHE_KEYS, OfflineCache } from "./cache";
import { ConnectivityMonitor } from "./connectivity";
import { forgetOfflineDb } from "./idb";
import { forgetOfflineUser, offlineGeneration, offlineUserId, rememberOfflineUser } from "./offlineUser";
import { NOT_SAVED_OFFLINE, createReadThrough } from "./readThrough";

let factory: IDBFactory;
beforeEach(() => {
  factory = new IDBFactory();
  localStorage.clear();
});
afterEach(() => forgetOfflineDb(factory));

const signIn = (userId: string) => rememberOfflineUser({ userId, label: userId, email: `${userId}@example.com` });
/** Waits for a fire-and-forget cache write to land. */
const landed = (cache: OfflineCache, userId: string, key: string) =>
  vi.waitFor(async () => {
    const entry = await cache.read(userId, key);
    if (!entry) throw new Error(`${key} of ${userId} not saved yet`);
  });

function setup(serviceThere: boolean | (() => boolean)) {
  const cache = new OfflineCache(factory);
  const monitor = { offline: false, check: vi.fn(async () => (typeof serviceThere === "function" ? serviceThere() : serviceThere)) };
  const readThrough = createReadThrough({ cache, monitor, userId: offlineUserId, generation: offlineGeneration });
  return { cache, monitor, readThrough };
}

describe("saved copies", () => {
  it("belong to one user: another never reads them, and sign-out clears only the user's own", async () => {
    const cache = new OfflineCache(factory);
    await cache.write("alice", CACHE_KEYS.history, ["alice's list"]);
    await cache.write("alice", CACHE_KEYS.conversation("c1"), ["alice's chat"]);
    await cache.write("bob", CACHE_KEYS.history, ["bob's list"]);
    expect((await cache.read("bob", CACHE_KEYS.history))?.value).toEqual(["bob's list"]);
    expect(await cache.read("bob", CACHE_KEYS.conversation("c1"))).toBeUndefined();
    expect(await cache.read("", CACHE_KEYS.history)).toBeUndefined();

    await cache.clearUser("alice");
    expect(await cache.read("alice", CACHE_KEYS.history)).toBeUndefined();
    expect(await cache.read("alice", CACHE_KEYS.conversation("c1"))).toBeUndefined();
    expect((await cache.read("bob", CACHE_KEYS.history))?.value).toEqual(["bob's list"]);
  });

  it("answer a read with the user's copy only while the service is away", async () => {
    signIn("alice");
    const { readThrough, monitor, cache } = setup(false);
    expect(await readThrough("reports", async () => ["r1", "r2"])).toEqual(["r1", "r2"]);
    await landed(cache, "alice", "reports");

    const away = new TypeError("Failed to fetch");
    expect(await readThrough("reports", () => Promise.reject(away))).toEqual(["r1", "r2"]);
    expect(monitor.check).toHaveBeenCalledTimes(1);
    await expect(readThrough("feed", () => Promise.reject(away))).rejects.toThrow(NOT_SAVED_OFFLINE);

    // The service answered with an error: that error is what the screen shows, not a copy.
    const answered = setup(true);
    const refusal = new Error("Failed to load reports (500)");
    await expect(answered.readThrough("reports", () => Promise.reject(refusal))).rejects.toBe(refusal);
  });

  it("are never shown to the next user on this machine, nor written for the one who left", async () => {
    signIn("alice");
    const { readThrough, cache } = setup(false);
    await readThrough(CACHE_KEYS.history, async () => ["alice's list"]);
    await landed(cache, "alice", CACHE_KEYS.history);

    // Bob signs in on the same machine (Alice's session ended without a sign-out).
    signIn("bob");
    await expect(readThrough(CACHE_KEYS.history, () => Promise.reject(new TypeError("Failed to fetch")))).rejects.toThrow(
      NOT_SAVED_OFFLINE,
    );

    // A read Bob started lands after he signed out: it is not saved for anyone.
    let answer!: (value: string[]) => void;
    const late = readThrough(CACHE_KEYS.reports, () => new Promise<string[]>((resolve) => (answer = resolve)));
    forgetOfflineUser();
    answer(["bob's reports"]);
    await late;
    // Nothing was written: the write is decided when the answer lands, and Bob had left.
    expect(await cache.read("bob", CACHE_KEYS.reports)).toBeUndefined();
    expect((await cache.read("alice", CACHE_KEYS.history))?.value).toEqual(["alice's list"]);
  });
});

describe("the connectivity monitor", () => {
  it("tells its listeners once per change, asks again while the service is away, and shares one probe", async () => {
    vi.useFakeTimers();
    let there = false;
    const probe = vi.fn(async () => there);
    const monitor = new ConnectivityMonitor(
      { probe, setTimer: (cb, ms) => setTimeout(cb, ms), clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) },
      1_000,
    );
    const changes: string[] = [];
    monitor.subscribe((state) => changes.push(state));

    monitor.report(false);
    monitor.report(false);
    monitor.report(false);
    expect(changes).toEqual(["offline"]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(probe).toHaveBeenCalledTimes(1);
    expect(changes).toEqual(["offline"]);

    there = true;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(changes).toEqual(["offline", "online"]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(probe).toHaveBeenCalledTimes(2); // no asking while it answers

    await Promise.all([monitor.check(), monitor.check()]);
    expect(probe).toHaveBeenCalledTimes(3);
    vi.useRealTimers();
  });
});
