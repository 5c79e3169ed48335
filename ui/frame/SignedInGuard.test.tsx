import { act, screen, waitFor } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { SignedInGuard } from "./SignedInGuard";
import { ACCOUNT, appwriteAccount, appwriteDatabases, membership, resetFakes } from "../tests/fakes/frameServices";
import { currentPath, renderAt } from "../tests/fakes/router";

vi.mock("../services/appwrite", () => import("../tests/fakes/frameServices"));

function guarded() {
  return (
    <Routes>
      <Route path="/auth" element={<p>sign in</p>} />
      <Route path="/onboarding" element={<p>onboarding</p>} />
      <Route
        path="/data"
        element={
          <SignedInGuard>
            <p>guarded screen</p>
          </SignedInGuard>
        }
      />
    </Routes>
  );
}

beforeEach(resetFakes);

describe("SignedInGuard", () => {
  it.each([
    ["no account", () => {}, "/auth"],
    ["no membership", () => appwriteAccount.get.mockResolvedValue(ACCOUNT), "/onboarding"],
    [
      "the membership listing fails",
      () => {
        appwriteAccount.get.mockResolvedValue(ACCOUNT);
        appwriteDatabases.listDocuments.mockRejectedValue(new Error("offline"));
      },
      "/onboarding",
    ],
  ])("redirects with %s, replacing the history entry", async (_, arrange, target) => {
    arrange();
    const { pushed } = renderAt("/data", guarded());
    await waitFor(() => expect(screen.getByTestId("location")).toHaveTextContent(target));
    expect(pushed()).toBe(0);
    expect(screen.queryByText("guarded screen")).toBeNull();
  });

  it("shows the screen to a member, after asking for the account's own membership", async () => {
    appwriteAccount.get.mockResolvedValue(ACCOUNT);
    appwriteDatabases.listDocuments.mockResolvedValue({ total: 1, documents: [membership()] });
    renderAt("/data", guarded());
    expect(screen.queryByText("guarded screen")).toBeNull();
    expect(await screen.findByText("guarded screen")).toBeInTheDocument();
    const queries: string[] = appwriteDatabases.listDocuments.mock.calls[0][0].queries ?? [];
    expect(queries.map((q) => JSON.parse(q))).toEqual([
      { method: "equal", attribute: "user_id", values: [ACCOUNT.$id] },
      { method: "limit", values: [1] },
    ]);
  });

  it("ignores an answer that arrives after it was unmounted", async () => {
    let answer!: (value: unknown) => void;
    appwriteAccount.get.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const { unmount } = renderAt("/data", guarded());
    unmount();
    await act(async () => answer(ACCOUNT));
    expect(appwriteDatabases.listDocuments).not.toHaveBeenCalled();
    expect(currentPath()).toBe("/data");
  });
});
