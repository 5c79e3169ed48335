import { describe, expect, it } from "vitest";
import { DEFAULT_NOTIFICATION_PREFERENCES, normaliseNotificationPreferences, readChannels } from "./preferences";

const defaults = DEFAULT_NOTIFICATION_PREFERENCES;

describe("normaliseNotificationPreferences", () => {
  it.each([
    ["null", null, defaults],
    ["a bare string", "on", defaults],
    ["nothing", undefined, defaults],
    ["an array", [1, 2], defaults],
    ["minSeverity HIGH", { minSeverity: "HIGH" }, { ...defaults, minSeverity: "high" }],
    ["minSeverity Medium", { minSeverity: "Medium" }, defaults],
    ["minSeverity low", { minSeverity: "low" }, { ...defaults, minSeverity: "low" }],
    ["minSeverity critical", { minSeverity: "critical" }, defaults],
    ["minSeverity empty", { minSeverity: "" }, defaults],
    ["proactive as the text false", { proactive: "false", native: 0 }, defaults],
    ["proactive and native false", { proactive: false, native: false }, { ...defaults, proactive: false, native: false }],
    ["the older emailDigest", { emailDigest: true }, { ...defaults, email: { enabled: true, address: "" } }],
    ["emailDigest as text", { emailDigest: "true" }, defaults],
    [
      "a numeric chat id and padded address",
      { email: { enabled: true, address: "  ada@example.com " }, telegram: { enabled: true, chatId: 4242 } },
      { ...defaults, email: { enabled: true, address: "ada@example.com" }, telegram: { enabled: true, chatId: "4242" } },
    ],
    ["enabled as text", { email: { enabled: "true" }, telegram: { enabled: 1 } }, defaults],
    ["non-object channels", { email: "yes", telegram: 5 }, defaults],
    ["unknown fields dropped", { extra: 1, email: { enabled: false, cc: "x" } }, defaults],
  ])("%s", (_name, value, expected) => {
    expect(normaliseNotificationPreferences(value)).toStrictEqual(expected);
  });
});

describe("readChannels", () => {
  it.each([
    ["ready channels with a bot", { email: true, telegram: true, telegramBot: "@Bot" }, { email: true, telegram: true, telegramBot: "@Bot" }],
    ["texts count as not ready", { email: "true", telegram: 1 }, { email: false, telegram: false, telegramBot: "" }],
    ["missing member", undefined, { email: false, telegram: false, telegramBot: "" }],
  ])("%s", (_name, value, expected) => {
    expect(readChannels(value)).toStrictEqual(expected);
  });
});
