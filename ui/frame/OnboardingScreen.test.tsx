import { act, fireEvent, screen } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DATABASE_ID } from "../services/config";
import { OnboardingScreen } from "./OnboardingScreen";
import { ACCOUNT, appwriteAccount, appwriteDatabases, membership, resetFakes, setSetting, signedIn } from "../tests/fakes/frameServices";
import { renderAt } from "../tests/fakes/router";

vi.mock("../services/appwrite", () => import("../tests/fakes/frameServices"));
vi.mock("../services/settings", () => import("../tests/fakes/frameServices"));

beforeEach(() => {
  resetFakes();
  localStorage.clear();
  setSetting.mockResolvedValue(undefined);
});

function open() {
  return renderAt(
    "/onboarding",
    <Routes>
      <Route path="/onboarding" element={<OnboardingScreen />} />
      <Route path="*" element={null} />
    </Routes>,
  );
}

async function complete(company = "  Acme Corp ", description = "\n We sell widgets online.  ") {
  open();
  const continueButton = screen.getByRole("button", { name: "Continue" });
  expect(continueButton).toBeDisabled();
  fireEvent.change(screen.getByPlaceholderText("Acme Corp"), { target: { value: company } });
  fireEvent.click(continueButton);
  expect(screen.getByRole("heading", { name: "Tell me what your company does" })).toBeInTheDocument();
  const area = screen.getByPlaceholderText("We manufacture widgets and sell them online...");
  expect(area).toHaveFocus();
  fireEvent.change(area, { target: { value: description } });
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Get Started" })));
}

const location = () => screen.getByTestId("location").textContent;
type Created = { databaseId: string; collectionId: string; documentId: string; data: Record<string, string> };
const created = (collection: string): Created => {
  const found = appwriteDatabases.createDocument.mock.calls.map((c) => c[0]).find((p) => p.collectionId === collection);
  if (!found) throw new Error(`nothing created in ${collection}`);
  return found as Created;
};

describe("OnboardingScreen", () => {
  it.each([
    ["a name of only spaces", "   ", "We sell widgets.", "Continue"],
    ["a description of only spaces", "Acme", " \n\t ", "Get Started"],
  ])("%s does not pass", async (_case, company, description, blockedAt) => {
    signedIn({ workspace: false });
    open();
    fireEvent.change(screen.getByPlaceholderText("Acme Corp"), { target: { value: company } });
    fireEvent.submit(screen.getByRole("button", { name: "Continue" }));
    if (blockedAt === "Get Started") {
      fireEvent.change(screen.getByPlaceholderText("We manufacture widgets and sell them online..."), {
        target: { value: description },
      });
      await act(async () => fireEvent.submit(screen.getByRole("button", { name: "Get Started" })));
    }
    expect(screen.getByRole("button", { name: blockedAt })).toBeDisabled();
    expect(appwriteDatabases.createDocument).not.toHaveBeenCalled();
  });

  it("creates the organisation, the membership and the workspace context, trimmed", async () => {
    signedIn({ workspace: false });
    await complete();
    expect(location()).toBe("/");

    const organisation = created("organisations");
    const member = created("user_organisations");
    expect(organisation).toMatchObject({
      databaseId: DATABASE_ID,
      data: { name: "Acme Corp", email: ACCOUNT.email, plan: "free", status: "active" },
    });
    expect(member.data).toEqual({
      user_id: ACCOUNT.$id,
      organisation_id: organisation.documentId,
      email: ACCOUNT.email,
      organisation_name: "Acme Corp",
      role: "owner",
      subscription: "free",
      account_status: "active",
      created_at: organisation.data.created_at,
    });
    expect(member.documentId).not.toBe(organisation.documentId);
    expect(new Date(organisation.data.created_at).toISOString()).toBe(organisation.data.created_at);

    expect(setSetting).toHaveBeenCalledWith(
      "workspace_context",
      { companyName: "Acme Corp", description: "We sell widgets online.", updatedAt: organisation.data.created_at },
      { organisationId: organisation.documentId },
    );
    expect(localStorage.getItem("velmora_onboarded")).toBe("true");
  });

  it("only writes the workspace context for a user who already has a membership", async () => {
    signedIn({ workspace: true });
    await complete("Acme", "Widgets");
    expect(location()).toBe("/");
    expect(appwriteDatabases.createDocument).not.toHaveBeenCalled();
    expect(setSetting).toHaveBeenCalledWith("workspace_context", expect.objectContaining({ companyName: "Acme" }), {
      organisationId: membership().organisation_id,
    });
  });

  it.each([
    ["the account check", () => appwriteAccount.get.mockRejectedValue(new Error("Not signed in")), "Not signed in"],
    [
      "the organisation",
      () => appwriteDatabases.createDocument.mockRejectedValueOnce(new Error("Rate limit for the current endpoint has been exceeded")),
      "Rate limit for the current endpoint has been exceeded",
    ],
    [
      "the membership",
      () => appwriteDatabases.createDocument.mockResolvedValueOnce({}).mockRejectedValueOnce({}),
      "Could not create your workspace. Please try again or contact support.",
    ],
    ["the workspace context", () => setSetting.mockRejectedValue(new Error("Cannot reach the Velmora API.")), "Cannot reach the Velmora API."],
  ])("stays on the second step when %s fails", async (_, fail, message) => {
    signedIn({ workspace: false });
    fail();
    await complete();
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(location()).toBe("/onboarding");
    expect(localStorage.getItem("velmora_onboarded")).toBeNull();
    expect(screen.getByRole("button", { name: "Get Started" })).toBeEnabled();
  });
});
