import { describe, expect, it } from "vitest";
import {
  agentAuditPath,
  conversationNamePath,
  conversationPath,
  conversationsPath,
  conversationStatePath,
  conversationStorePath,
  insightInvestigatePath,
  insightsPath,
  messagesPath,
  reportPath,
  settingsListPath,
  usagePath,
} from "./contract";

describe("API path builders", () => {
  it.each([
    [conversationsPath("velmora-agent,chat"), "/ai/chat/conversations?source=velmora-agent%2Cchat"],
    [conversationsPath(""), "/ai/chat/conversations?source="],
    [conversationsPath(), "/ai/chat/conversations"],
    [messagesPath("c 1&x=2"), "/ai/chat/messages?conversationId=c%201%26x%3D2"],
    [conversationPath("c1"), "/ai/chat/conversations/c1"],
    // An id can never climb out of its segment or add a query.
    [conversationPath("../../reports/r1"), "/ai/chat/conversations/..%2F..%2Freports%2Fr1"],
    [conversationNamePath("a/b?c"), "/ai/chat/conversations/a%2Fb%3Fc/name"],
    [conversationStorePath("3e7b9d1f2a4c6e8b0d15"), "/databases/3e7b9d1f2a4c6e8b0d15/collections/ai_conversations/documents"],
    [conversationStorePath("db/1", "queries[]=x"), "/databases/db%2F1/collections/ai_conversations/documents?queries[]=x"],
    [settingsListPath(""), "/settings?"],
    [settingsListPath("userId=u1&limit=1"), "/settings?userId=u1&limit=1"],
    [conversationStatePath("c#1"), "/conversation/state/c%231"],
    [insightsPath(50), "/ai/insights?limit=50"],
    [insightsPath(), "/ai/insights"],
    [insightInvestigatePath("i/1"), "/ai/insights/i%2F1/investigate"],
    [reportPath("r 1"), "/reports/r%201"],
    [usagePath("org-1"), "/ai/usage?organisationId=org-1"],
    [agentAuditPath(25), "/agent/audit?limit=25"],
  ])("%s", (built, want) => {
    expect(built).toBe(want);
  });
});
