import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { SignInScreen } from "./SignInScreen";
import {
  ACCOUNT,
  apiPost,
  appwriteAccount,
  appwriteDatabases,
  clearAuthCache,
  membership,
  resetFakes,
  resetIdentity,
} from "../tests/fakes/frameServices";
import { renderAt } from "../tests/fakes/router";
import type { VerificationService } from "./verification";

vi.mock("../services/appwrite", () => import("../tests/fakes/frameServices"));
vi.mock("../services/api", () => import("../tests/fakes/frameServices"));
vi.mock("../services/identity", () => import("../tests/fakes/frameServices"));

const verification = vi.hoisted(() => ({ applies: false, load: vi.fn() }));
vi.mock("./verification", () => ({
  get verificationApplies() {
    return verification.applies;
  },
  loadVerificationService: verification.load,
}));

type RenderParameters = Parameters<VerificationService["render"]>[1];
let widgets: RenderParameters[] = [];

beforeEach(() => {
  resetFakes();
  localStorage.clear();
  verification.applies = false;
  widgets = [];
  verification.load.mockReset().mockResolvedValue({
    ready: (cb: () => void) => cb(),
    render: (_: HTMLElement, p: RenderParameters) => widgets.push(p),
    reset: () => {},
  });
});

function open() {
  return renderAt(
    "/auth",
    <Routes>
      <Route path="/auth" element={<SignInScreen />} />
      <Route path="*" element={null} />
    </Routes>,
  );
}

function fill(fields: Record<string, string>) {
  for (const [label, value] of Object.entries(fields)) fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

const submit = () => act(async () => fireEvent.click(screen.getByRole("button", { name: /^(Sign in|Create account)$/ })));
const location = () => screen.getByTestId("location").textContent;

/** The account that exists once the session has been created. */
function sessionSucceeds() {
  appwriteAccount.createEmailPasswordSession.mockImplementation(async () => {
    appwriteAccount.get.mockResolvedValue(ACCOUNT);
    return {};
  });
}

describe("SignInScreen", () => {
  it("asks for the verification first on a web page and calls nothing", async () => {
    verification.applies = true;
    open();
    fill({ Email: "ann@acme.example", Password: "correct-horse-1" });
    await submit();
    expect(screen.getByRole("alert")).toHaveTextContent("Please complete the CAPTCHA verification.");
    expect(appwriteAccount.createEmailPasswordSession).not.toHaveBeenCalled();
    expect(apiPost).not.toHaveBeenCalled();
  });

  it("asks again once the token has expired", async () => {
    verification.applies = true;
    sessionSucceeds();
    open();
    await waitFor(() => expect(widgets).toHaveLength(1));
    act(() => widgets[0].callback("token-1"));
    act(() => widgets[0]["expired-callback"]());
    fill({ Email: "ann@acme.example", Password: "correct-horse-1" });
    await submit();
    expect(screen.getByRole("alert")).toHaveTextContent("Please complete the CAPTCHA verification.");
    expect(appwriteAccount.createEmailPasswordSession).not.toHaveBeenCalled();
  });

  it("creates an account named after the e-mail when name and organisation are empty", async () => {
    sessionSucceeds();
    apiPost.mockResolvedValue({});
    open();
    fireEvent.click(screen.getByRole("button", { name: "Don't have an account? Sign up" }));
    expect(screen.getByRole("heading", { name: "Create account" })).toBeInTheDocument();
    fill({ Email: "ann@acme.example", Password: "correct-horse-1" });
    await submit();
    await waitFor(() => expect(location()).toBe("/"));
    expect(apiPost).toHaveBeenCalledWith("/onboarding/register", {
      name: "ann@acme.example",
      email: "ann@acme.example",
      password: "correct-horse-1",
      organisationName: "ann@acme.example's Organisation",
      captchaToken: "desktop",
    });
    expect(appwriteAccount.createEmailPasswordSession).toHaveBeenCalledWith({
      email: "ann@acme.example",
      password: "correct-horse-1",
    });
    expect(resetIdentity).toHaveBeenCalled();
    expect(clearAuthCache).toHaveBeenCalled();
    expect(localStorage.getItem("velmora_token")).toBe("appwrite-session");
    expect(localStorage.getItem("velmora_user")).toBe(ACCOUNT.email);
    // Account creation goes to "/" without asking for a workspace.
    expect(appwriteDatabases.listDocuments).not.toHaveBeenCalled();
  });

  it.each([
    [true, "/"],
    [false, "/onboarding"],
  ])("signs in a user with workspace=%s and goes to %s", async (workspace, target) => {
    sessionSucceeds();
    appwriteDatabases.listDocuments.mockResolvedValue({ total: 0, documents: workspace ? [membership()] : [] });
    open();
    fill({ Email: "ann@acme.example", Password: "correct-horse-1" });
    await submit();
    await waitFor(() => expect(location()).toBe(target));
    expect(apiPost).not.toHaveBeenCalled();
  });

  it.each([
    [42, "Too many sign-in attempts. Try again in 42 seconds."],
    [1, "Too many sign-in attempts. Try again in 1 second."],
    [125, "Too many sign-in attempts. Try again in 3 minutes."],
    [undefined, "Too many sign-in attempts. Try again in a little while."],
  ])("says when to try again after a 429 with a wait of %s seconds", async (seconds, text) => {
    appwriteAccount.createEmailPasswordSession.mockRejectedValueOnce(
      Object.assign(new Error("Rate limit exceeded"), { code: 429, retryAfterSeconds: seconds }),
    );
    open();
    fill({ Email: "ann@acme.example", Password: "correct-horse-1" });
    await submit();
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
  });

  it("shows the failure and, inside the host, lets the user try again at once", async () => {
    appwriteAccount.createEmailPasswordSession.mockRejectedValueOnce(
      new Error("Invalid credentials. Please check the email and password."),
    );
    appwriteAccount.createEmailPasswordSession.mockRejectedValueOnce({});
    open();
    fill({ Email: "ann@acme.example", Password: "wrong-password" });
    await submit();
    expect(screen.getByRole("alert")).toHaveTextContent("Invalid credentials. Please check the email and password.");
    expect(screen.getByRole("button", { name: "Sign in" })).toBeEnabled();
    await submit();
    expect(appwriteAccount.createEmailPasswordSession).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("alert")).toHaveTextContent("Authentication failed");
    expect(location()).toBe("/auth");
  });

  it("keeps what was typed when switching modes", () => {
    open();
    fill({ Email: "ann@acme.example" });
    fireEvent.click(screen.getByRole("button", { name: "Don't have an account? Sign up" }));
    fill({ Name: "Ann" });
    fireEvent.click(screen.getByRole("button", { name: "Already have an account? Sign in" }));
    expect(screen.getByLabelText("Email")).toHaveValue("ann@acme.example");
    fireEvent.click(screen.getByRole("button", { name: "Don't have an account? Sign up" }));
    expect(screen.getByLabelText("Name")).toHaveValue("Ann");
  });
});
