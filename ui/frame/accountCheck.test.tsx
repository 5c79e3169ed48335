import { render, screen } from "@testing-library/react";
import { HashRouter, Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { forgetStartAnswer, prepareFirstScreen, startAnswer } from "./accountCheck";
import { SignedInGuard } from "./SignedInGuard";
import { ACCOUNT, appwriteAccount, appwriteDatabases, membership, resetFakes } from "../tests/fakes/frameServices";
import { currentPath } from "../tests/fakes/router";

vi.mock("../services/appwrite", () => import("../tests/fakes/frameServices"));

const member = () => {
  appwriteAccount.get.mockResolvedValue(ACCOUNT);
  appwriteDatabases.listDocuments.mockResolvedValue({ total: 1, documents: [membership()] });
};
const withoutWorkspace = () => appwriteAccount.get.mockResolvedValue(ACCOUNT);
const signedOut = () => {};

beforeEach(() => {
  resetFakes();
  forgetStartAnswer();
});

describe("the start's account check", () => {
  it.each([
    ["a signed-out start on a working screen", "/c/abc", signedOut, "/auth", null],
    ["a member's start", "/c/abc", member, "/c/abc", "allowed"],
    ["an account without a workspace", "/data", withoutWorkspace, "/onboarding", null],
    ["a start on an unknown path", "/nowhere", signedOut, "/auth", null],
  ])("%s lands where the guard would send it, before the first render", async (_, path, arrange, landed, answer) => {
    arrange();
    window.history.replaceState(null, "", `#${path}`);
    const entries = window.history.length;
    await prepareFirstScreen();
    expect(currentPath()).toBe(landed);
    expect(window.history.length).toBe(entries);
    expect(startAnswer()).toBe(answer);
  });

  it.each(["/auth", "/recover?userId=u&secret=s", "/Forgot/", "/onboarding", "/register"])(
    "waits for nothing on the open route %s",
    async (path) => {
      window.history.replaceState(null, "", `#${path}`);
      await prepareFirstScreen();
      expect(appwriteAccount.get).not.toHaveBeenCalled();
      expect(window.location.hash).toBe(`#${path}`);
    },
  );

  it("lets the guard's first render show a member's screen, and only its first mount", async () => {
    member();
    window.history.replaceState(null, "", "#/data");
    await prepareFirstScreen();
    const guarded = (
      <HashRouter>
        <Routes>
          <Route path="/auth" element={<p>sign in</p>} />
          <Route path="/data" element={<SignedInGuard><p>guarded screen</p></SignedInGuard>} />
        </Routes>
      </HashRouter>
    );
    const first = render(guarded);
    // Drawn in the first commit, without asking again.
    expect(screen.getByText("guarded screen")).toBeInTheDocument();
    expect(appwriteAccount.get).toHaveBeenCalledTimes(1);
    first.unmount();

    // Signed out since: a new mount asks anew instead of trusting the start's answer.
    appwriteAccount.get.mockRejectedValue(new Error("401"));
    render(guarded);
    expect(screen.queryByText("guarded screen")).toBeNull();
    expect(await screen.findByText("sign in")).toBeInTheDocument();
    expect(appwriteAccount.get).toHaveBeenCalledTimes(2);
  });
});
