import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isPermissionGranted, requestPermission, sendNotification } from "./index";

let invoke: ReturnType<typeof vi.fn>;
const w = window as unknown as Record<string, unknown>;

function withPermission(permission: string | undefined) {
  if (permission === undefined) delete w.Notification;
  else w.Notification = { permission };
}

beforeEach(() => {
  invoke = vi.fn(async (op: string) => {
    if (op === "notification.is_permission_granted") return true;
    if (op === "notification.request_permission") return "granted";
    return null;
  });
  w.__VELMORA_INTERNALS__ = { invoke };
});
afterEach(() => {
  delete w.__VELMORA_INTERNALS__;
  delete w.Notification;
});

describe("notification client", () => {
  it.each([
    ["granted", true],
    ["denied", false],
  ])("answers a decision the web view knows (%s) without asking the host", async (permission, expected) => {
    withPermission(permission);
    await expect(isPermissionGranted()).resolves.toBe(expected);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("asks the host while the permission is still default", async () => {
    withPermission("default");
    await expect(isPermissionGranted()).resolves.toBe(true);
    invoke.mockResolvedValueOnce(false);
    await expect(isPermissionGranted()).resolves.toBe(false);
    expect(invoke).toHaveBeenCalledWith("notification.is_permission_granted", {});
  });

  it("returns the host's answer to a permission request", async () => {
    await expect(requestPermission()).resolves.toBe("granted");
    invoke.mockResolvedValueOnce("denied");
    await expect(requestPermission()).resolves.toBe("denied");
  });

  it("hands title and body to the host without waiting for delivery", () => {
    invoke.mockImplementation(() => new Promise(() => {}));
    sendNotification({ title: "New insight", body: "Revenue dropped 12%" });
    expect(invoke).toHaveBeenCalledWith("notification.notify", { title: "New insight", body: "Revenue dropped 12%" });
  });

  it("throws when there is no host to send to", () => {
    delete w.__VELMORA_INTERNALS__;
    expect(() => sendNotification({ title: "x", body: "y" })).toThrow();
  });
});
