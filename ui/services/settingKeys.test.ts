import { describe, expect, it } from "vitest";
import { knowledgeBaseSettingKey, scopeFor } from "./settingKeys";

describe("setting scopes", () => {
  it.each([
    ["agent_preferences", { userId: "u1", organisationId: "o1" }, { userId: "u1" }],
    ["workspace_context", { userId: "u1", organisationId: "o1" }, { organisationId: "o1" }],
    ["integrations_config", { userId: "u1", organisationId: "o1" }, { userId: "u1", organisationId: "o1" }],
    // The organisation is left out while the user has none.
    ["integrations_config", { userId: "u1", organisationId: "" }, { userId: "u1" }],
    ["agent_reports", { userId: "u1" }, { userId: "u1" }],
  ] as const)("%s with %j sends %j", (key, ids, want) => {
    expect(scopeFor(key, ids)).toEqual(want);
  });

  it("names a knowledge dataset's key after the dataset", () => {
    expect(knowledgeBaseSettingKey("ds-1")).toBe("ai_instruction:knowledge_base:ds-1");
  });
});
