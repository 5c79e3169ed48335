import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({
  isPermissionGranted: vi.fn(async () => false),
  requestPermission: vi.fn(async () => "denied"),
  sendNotification: vi.fn(),
}));
vi.mock("../services/host/notification", () => host);

import { ensureNotificationPermission, resetNotificationModule, sendNativeNotification } from "./nativeNotifications";

describe("native notifications", () => {
  beforeEach(() => {
    resetNotificationModule();
    vi.clearAllMocks();
    (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = { invoke: () => Promise.resolve() };
  });
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__;
  });

  it("outside the desktop host gives false without touching the notification interface", async () => {
    delete (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__;
    expect(await ensureNotificationPermission()).toBe(false);
    expect(await sendNativeNotification("t", "b")).toBe(false);
    expect(host.isPermissionGranted).not.toHaveBeenCalled();
    expect(host.sendNotification).not.toHaveBeenCalled();
  });

  it("with permission granted sends without a prompt", async () => {
    host.isPermissionGranted.mockResolvedValue(true);
    expect(await sendNativeNotification("Title", "Body")).toBe(true);
    expect(host.requestPermission).not.toHaveBeenCalled();
    expect(host.sendNotification).toHaveBeenCalledWith({ title: "Title", body: "Body" });
  });

  it.each([
    ["refused at the prompt", "denied", true],
    ["granted at the prompt", "granted", true],
  ])("%s", async (_name, answer) => {
    host.isPermissionGranted.mockResolvedValue(false);
    host.requestPermission.mockResolvedValue(answer);
    expect(await sendNativeNotification("T", "B")).toBe(answer === "granted");
    expect(host.sendNotification).toHaveBeenCalledTimes(answer === "granted" ? 1 : 0);
  });

  it("a failing service gives false", async () => {
    host.isPermissionGranted.mockRejectedValue(new Error("refused"));
    expect(await ensureNotificationPermission()).toBe(false);
    host.isPermissionGranted.mockResolvedValue(true);
    host.sendNotification.mockImplementation(() => {
      throw new Error("no host");
    });
    expect(await sendNativeNotification("T", "B")).toBe(false);
  });
});
