import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { maskPassword, RegistrationChat } from "./RegistrationChat";
import { apiPost, appwriteAccount, clearAuthCache, resetFakes, resetIdentity } from "../tests/fakes/frameServices";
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

const turn = (step: string, reply: string, extra: object = {}) => ({ sessionId: "s-1", step, reply, done: false, ...extra });

beforeEach(() => {
  resetFakes();
  verification.applies = false;
  widgets = [];
  verification.load.mockReset().mockResolvedValue({
    ready: (cb: () => void) => cb(),
    render: (_: HTMLElement, p: RenderParameters) => widgets.push(p),
    reset: () => {},
  });
});

afterEach(() => {
  vi.useRealTimers();
});

function open() {
  return renderAt(
    "/register",
    <Routes>
      <Route path="/register" element={<RegistrationChat />} />
      <Route path="*" element={null} />
    </Routes>,
  );
}

const box = () => screen.getByLabelText("Your answer");
const userMessages = () =>
  [...document.querySelectorAll('[data-role="user"]')].map((el) => el.textContent);

async function answer(text: string) {
  fireEvent.change(box(), { target: { value: text } });
  await act(async () => fireEvent.keyDown(box(), { key: "Enter" }));
}

/** Opens the screen inside the host with the conversation at `step`. */
async function openAt(step: string) {
  apiPost.mockResolvedValueOnce(turn(step, `Question for ${step}`));
  open();
  expect(await screen.findByText(`Question for ${step}`)).toBeInTheDocument();
}

describe("RegistrationChat", () => {
  it("starts at once inside the host, without a verification answer", async () => {
    await openAt("name");
    expect(apiPost).toHaveBeenCalledTimes(1);
    expect(apiPost).toHaveBeenCalledWith("/onboarding/chat", {});
    expect(screen.queryByText("Verify you're human")).toBeNull();
    expect(box()).toHaveAttribute("placeholder", "Type your answer…");
  });

  it("takes no answer before the start reply arrived, so none goes out without its session", async () => {
    let start!: (value: unknown) => void;
    apiPost.mockReturnValueOnce(new Promise((resolve) => (start = resolve)));
    open();
    expect(box()).toBeDisabled();
    await answer("Ann");
    expect(apiPost).toHaveBeenCalledTimes(1);
    expect(userMessages()).toEqual([]);

    await act(async () => start(turn("name", "What's your name?")));
    expect(box()).toBeEnabled();
    apiPost.mockResolvedValueOnce(turn("email", "Your e-mail?"));
    await answer("Ann");
    expect(apiPost).toHaveBeenLastCalledWith("/onboarding/chat", { sessionId: "s-1", message: "Ann" });
    expect(userMessages()).toEqual(["Ann"]);
  });

  it("waits for the verification on a web page and starts over after a failed start", async () => {
    verification.applies = true;
    apiPost.mockRejectedValueOnce({}).mockResolvedValueOnce(turn("name", "What's your name?"));
    open();
    expect(screen.getByText("Verify you're human")).toBeInTheDocument();
    await waitFor(() => expect(widgets).toHaveLength(1));
    expect(apiPost).not.toHaveBeenCalled();

    await act(async () => widgets[0].callback("token-1"));
    expect(apiPost).toHaveBeenLastCalledWith("/onboarding/chat", { captchaToken: "token-1" });
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not start registration.");
    expect(screen.getByText("Verify you're human")).toBeInTheDocument();
    await waitFor(() => expect(widgets).toHaveLength(2));

    await act(async () => widgets[1].callback("token-2"));
    expect(await screen.findByText("What's your name?")).toBeInTheDocument();
    expect(apiPost).toHaveBeenLastCalledWith("/onboarding/chat", { captchaToken: "token-2" });
    expect(screen.queryByText("Verify you're human")).toBeNull();
  });

  it.each([
    ["a".repeat(20), 12],
    ["abcde", 5],
  ])("masks a password of %s as %d dots and sends it as typed", async (password, dots) => {
    await openAt("password");
    expect(box()).toHaveAttribute("type", "password");
    expect(box()).toHaveAttribute("placeholder", "Password (at least 8 characters)");
    apiPost.mockResolvedValueOnce(turn("company", "And your company?"));
    await answer(password);
    expect(userMessages()).toEqual(["•".repeat(dots)]);
    expect(apiPost).toHaveBeenLastCalledWith("/onboarding/chat", { sessionId: "s-1", message: password });
    expect(maskPassword(password)).toBe("•".repeat(dots));
  });

  it("ignores Enter while the previous answer is being sent", async () => {
    await openAt("name");
    let reply!: (v: unknown) => void;
    apiPost.mockReturnValueOnce(new Promise((r) => (reply = r)));
    fireEvent.change(box(), { target: { value: "Ann" } });
    fireEvent.keyDown(box(), { key: "Enter" });
    fireEvent.change(box(), { target: { value: "Ann again" } });
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(screen.getByText("Working…")).toBeInTheDocument();
    await act(async () => reply(turn("email", "Your e-mail?")));
    expect(apiPost).toHaveBeenCalledTimes(2);
    expect(userMessages()).toEqual(["Ann"]);
  });

  it("keeps the conversation open when done comes without a registration", async () => {
    await openAt("company");
    apiPost.mockResolvedValueOnce(turn("company", "Hmm, try again", { done: true }));
    await answer("Acme");
    expect(screen.getByText("Hmm, try again")).toBeInTheDocument();
    expect(box()).toBeEnabled();
    expect(appwriteAccount.createEmailPasswordSession).not.toHaveBeenCalled();
  });

  it("signs in with the remembered password and opens the app 1,200 ms later", async () => {
    await openAt("password");
    apiPost
      .mockResolvedValueOnce(turn("company", "Company?"))
      .mockResolvedValueOnce(turn("company", "That name is too long"))
      .mockResolvedValueOnce(
        turn("done", "All set", { done: true, registration: { email: "ann@acme.example", organisationName: "Acme" } }),
      );
    appwriteAccount.createEmailPasswordSession.mockResolvedValue({});
    await answer("correct-horse-1");
    await answer("A very long company name");
    vi.useFakeTimers();
    await answer("Acme");

    expect(appwriteAccount.createEmailPasswordSession).toHaveBeenCalledWith({
      email: "ann@acme.example",
      password: "correct-horse-1",
    });
    expect(resetIdentity).toHaveBeenCalled();
    expect(clearAuthCache).toHaveBeenCalled();
    expect(screen.getByText("Account ready for Acme")).toBeInTheDocument();
    expect(box()).toBeDisabled();
    expect(box()).toHaveAttribute("placeholder", "Registration complete");

    act(() => vi.advanceTimersByTime(1199));
    expect(screen.getByTestId("location")).toHaveTextContent("/register");
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByTestId("location").textContent).toBe("/");
  });

  it("closes the conversation and points to the form when the sign-in fails", async () => {
    await openAt("company");
    apiPost.mockResolvedValueOnce(
      turn("done", "All set", { done: true, registration: { email: "ann@acme.example", organisationName: "Acme" } }),
    );
    appwriteAccount.createEmailPasswordSession.mockRejectedValue({});
    await answer("Acme");
    expect(screen.getByRole("alert")).toHaveTextContent("Account created. Please sign in with your email and password.");
    expect(box()).toBeDisabled();
    expect(screen.getByTestId("location")).toHaveTextContent("/register");
  });

  it("keeps a failed answer in the conversation and lets the user try again", async () => {
    await openAt("name");
    apiPost.mockRejectedValueOnce({}).mockResolvedValueOnce(turn("email", "Your e-mail?"));
    await answer("Ann");
    expect(screen.getByRole("alert")).toHaveTextContent("The agent could not continue. Please try again.");
    expect(userMessages()).toEqual(["Ann"]);
    await answer("Ann");
    expect(apiPost).toHaveBeenLastCalledWith("/onboarding/chat", { sessionId: "s-1", message: "Ann" });
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
