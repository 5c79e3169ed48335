import { fireEvent, screen, waitFor } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { appwriteAccount, resetFakes } from "../tests/fakes/frameServices";
import { FakeAppwriteError } from "../tests/fakes/appwrite";
import { renderAt } from "../tests/fakes/router";
import { ForgotPasswordScreen } from "./ForgotPasswordScreen";
import { readRecoveryLink, recoveryUrl } from "./recovery";
import { ResetPasswordScreen } from "./ResetPasswordScreen";
import { SignInScreen } from "./SignInScreen";

vi.mock("../services/appwrite", () => import("../tests/fakes/frameServices"));
vi.mock("../services/api", () => import("../tests/fakes/frameServices"));
vi.mock("../services/identity", () => import("../tests/fakes/frameServices"));

beforeEach(() => resetFakes());

const routes = (
  <Routes>
    <Route path="/auth" element={<SignInScreen />} />
    <Route path="/forgot" element={<ForgotPasswordScreen />} />
    <Route path="/recover" element={<ResetPasswordScreen />} />
  </Routes>
);

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("the recovery link", () => {
  it("leads back to this document's reset route and is read from the route's query", () => {
    expect(recoveryUrl("velmora://localhost/index.html#/auth")).toBe("velmora://localhost/index.html#/recover");
    expect(recoveryUrl("http://localhost:5173/")).toBe("http://localhost:5173/#/recover");
    expect(readRecoveryLink("?userId=u1&secret=abc&expire=2030-01-01T00%3A00%3A00.000%2B00%3A00")).toEqual({
      userId: "u1",
      secret: "abc",
      expire: "2030-01-01T00:00:00.000+00:00",
    });
    expect(readRecoveryLink("?userId=u1")).toBeNull();
  });
});

describe("asking for a reset", () => {
  it("goes from sign-in to the request, which answers the same for any address", async () => {
    renderAt("/auth", routes);
    fireEvent.click(await screen.findByRole("button", { name: "Forgot password?" }));
    type("Email", " ann@acme.example ");
    fireEvent.click(screen.getByRole("button", { name: "Send reset link" }));
    expect(await screen.findByText(/If an account exists for ann@acme.example/)).toBeInTheDocument();
    expect(appwriteAccount.createRecovery).toHaveBeenCalledWith({ email: "ann@acme.example", url: expect.stringMatching(/#\/recover$/) });
  });

  it("says why when no mail can be sent", async () => {
    appwriteAccount.createRecovery.mockRejectedValueOnce(new FakeAppwriteError("SMTP is disabled on this server: no mail can be sent.", 503));
    renderAt("/forgot", routes);
    type("Email", "ann@acme.example");
    fireEvent.click(screen.getByRole("button", { name: "Send reset link" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("SMTP is disabled");
  });
});

describe("setting the new password", () => {
  const link = "/recover?userId=u1&secret=abc&expire=2999-01-01T00%3A00%3A00.000%2B00%3A00";

  it("checks the two entries, then sets the password with the link's secret", async () => {
    renderAt(link, routes);
    type("New password", "new-password-2");
    type("New password again", "new-password-3");
    fireEvent.click(screen.getByRole("button", { name: "Set new password" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("do not match");
    expect(appwriteAccount.updateRecovery).not.toHaveBeenCalled();
    type("New password again", "new-password-2");
    fireEvent.click(screen.getByRole("button", { name: "Set new password" }));
    expect(await screen.findByText(/Your password is changed/)).toBeInTheDocument();
    expect(appwriteAccount.updateRecovery).toHaveBeenCalledWith({ userId: "u1", secret: "abc", password: "new-password-2" });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await waitFor(() => expect(screen.getByTestId("location")).toHaveTextContent("/auth"));
  });

  it("tells a spent link, an expired one and an incomplete one apart from a working one", async () => {
    appwriteAccount.updateRecovery.mockRejectedValueOnce(new FakeAppwriteError("Invalid token passed in the request.", 401));
    const view = renderAt(link, routes);
    type("New password", "new-password-2");
    type("New password again", "new-password-2");
    fireEvent.click(screen.getByRole("button", { name: "Set new password" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("expired or was already used");
    view.unmount();

    for (const [path, text] of [
      ["/recover?userId=u1&secret=abc&expire=2000-01-01T00%3A00%3A00.000%2B00%3A00", "expired or was already used"],
      ["/recover?secret=abc", "incomplete"],
    ]) {
      const other = renderAt(path, routes);
      expect(screen.getByRole("alert")).toHaveTextContent(text);
      expect(screen.queryByLabelText("New password")).toBeNull();
      other.unmount();
    }
  });
});
