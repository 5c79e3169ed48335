import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppFrame, FrameLayout } from "./AppFrame";
import { PORTAL_URL } from "../services/config";
import { AppRoutes } from "./AppRoutes";
import { ACCOUNT, appwriteAccount, resetFakes, resetIdentity, signedIn } from "../tests/fakes/frameServices";
import { fakeAppwrite } from "../tests/fakes/appwrite";
import { renderAt } from "../tests/fakes/router";

vi.mock("../services/appwrite", () => import("../tests/fakes/frameServices"));
vi.mock("../services/api", () => import("../tests/fakes/frameServices"));
vi.mock("../services/identity", () => import("../tests/fakes/frameServices"));
vi.mock("../services/settings", () => import("../tests/fakes/frameServices"));
vi.mock("../chat/ChatRoute", () => ({ ChatRoute: () => <p>chat screen</p> }));

beforeEach(() => {
  resetFakes();
  localStorage.clear();
});

describe("routes", () => {
  it("replaces an unknown path by the chat at /", async () => {
    signedIn({ workspace: true });
    const { pushed } = renderAt("/no/such/screen", <AppRoutes />);
    await waitFor(() => expect(screen.getByTestId("location")).toHaveTextContent(/^\/$/));
    expect(pushed()).toBe(0);
    expect(await screen.findByText("chat screen")).toBeInTheDocument();
  });

  it("sends a signed-in user from /auth straight to /", async () => {
    signedIn({ workspace: true });
    renderAt("/auth", <AppRoutes />);
    await waitFor(() => expect(screen.getByTestId("location")).toHaveTextContent(/^\/$/));
  });

  it("sends a user without a workspace who opens /data to /onboarding", async () => {
    signedIn({ workspace: false });
    renderAt("/data", <AppRoutes />);
    await waitFor(() => expect(screen.getByTestId("location")).toHaveTextContent("/onboarding"));
    expect(screen.getByText("What's your company name?")).toBeInTheDocument();
  });
});

function layoutAt(path: string, unreadCount: number, panelOpen = false, setPanelOpen = vi.fn()) {
  return renderAt(
    path,
    <Routes>
      <Route
        element={
          <FrameLayout unreadCount={unreadCount} panelOpen={panelOpen} setPanelOpen={setPanelOpen} onSignOut={vi.fn()} />
        }
      >
        <Route path="*" element={<p>content</p>} />
      </Route>
    </Routes>,
  );
}

describe("FrameLayout", () => {
  it.each([
    [0, null, null, "AI Feed"],
    [7, "7", "7", "7 unread insights"],
    [10, "9+", "10", "10 unread insights"],
    [100, "9+", "99+", "100 unread insights"],
  ])("with %d unread shows bell %s and sidebar %s", (count, bell, sidebar, bellLabel) => {
    layoutAt("/", count);
    expect(screen.queryByTestId("bell-badge")?.textContent ?? null).toBe(bell);
    expect(screen.queryByTestId("feed-badge")?.textContent ?? null).toBe(sidebar);
    fireEvent.click(within(screen.getByRole("banner")).getByRole("button", { name: bellLabel }));
    expect(screen.getByTestId("location")).toHaveTextContent("/feed");
  });

  it.each([
    ["/", "New Chat"],
    ["/c/abc", null],
    ["/ask", null],
    ["/data", "Data"],
    ["/settings/profile", "Settings"],
    ["/feeds", null],
  ])("at %s highlights %s", (path, label) => {
    layoutAt(path, 0);
    const nav = screen.getByRole("navigation", { name: "Main" });
    const current = within(nav).queryAllByRole("link").filter((a) => a.getAttribute("aria-current") === "page");
    expect(current.map((a) => a.textContent)).toEqual(label ? [label] : []);
  });

  it("lists the entries in order, links plans and billing outside, and stamps the build", () => {
    layoutAt("/", 0);
    const nav = screen.getByRole("navigation", { name: "Main" });
    expect(within(nav).getAllByRole("link").map((a) => a.textContent)).toEqual([
      "New Chat", "AI Feed", "History", "Data", "Knowledge", "Integrations", "Reports", "Settings",
    ]);
    const plans = screen.getByRole("link", { name: /Plans & billing/ });
    expect(plans).toHaveAttribute("href", `${PORTAL_URL}/account`);
    expect(plans).toHaveAttribute("target", "_blank");
    expect(screen.getByTitle("Frontend build time").textContent).toMatch(/^Build: \S/);
  });
});

describe("AppFrame", () => {
  function frameAt(path: string) {
    return renderAt(
      path,
      <Routes>
        <Route path="/auth" element={<p>sign in</p>} />
        <Route element={<AppFrame />}>
          <Route path="*" element={<p>content</p>} />
        </Route>
      </Routes>,
    );
  }

  it("marks the session once the account is confirmed", async () => {
    signedIn({ workspace: true });
    frameAt("/data");
    expect(await screen.findByText("content")).toBeInTheDocument();
    expect(localStorage.getItem("velmora_token")).toBe("appwrite-session");
    expect(localStorage.getItem("velmora_user")).toBe(ACCOUNT.email);
  });

  it.each([
    ["its display name", "Ann Lee", "Ann Lee"],
    ["the e-mail before @ when the name is blank", "  ", "ann"],
  ])("names the signed-in account in the sidebar: %s", async (_case, name, shown) => {
    fakeAppwrite.signIn(ACCOUNT.$id, ACCOUNT.email, name);
    fakeAppwrite.setMembership(ACCOUNT.$id, "org-1");
    frameAt("/data");
    const sidebar = await screen.findByRole("complementary", { name: "Sidebar" });
    expect(within(sidebar).getByTestId("account-name")).toHaveTextContent(new RegExp(`^${shown}$`));
    expect(within(sidebar).getByTestId("account-name")).toHaveAttribute("title", ACCOUNT.email);
  });

  it("goes to /auth and drops the token marker when the account has gone", async () => {
    localStorage.setItem("velmora_token", "appwrite-session");
    frameAt("/data");
    await waitFor(() => expect(screen.getByTestId("location")).toHaveTextContent("/auth"));
    expect(localStorage.getItem("velmora_token")).toBeNull();
    expect(screen.queryByText("content")).toBeNull();
  });

  it("signs out locally even when the backend cannot delete the session", async () => {
    signedIn({ workspace: true });
    appwriteAccount.deleteSession.mockRejectedValue(new Error("offline"));
    frameAt("/data");
    fireEvent.click(await screen.findByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(screen.getByTestId("location")).toHaveTextContent("/auth"));
    expect(appwriteAccount.deleteSession).toHaveBeenCalledWith({ sessionId: "current" });
    expect(resetIdentity).toHaveBeenCalled();
    expect(localStorage.getItem("velmora_token")).toBeNull();
    expect(localStorage.getItem("velmora_user")).toBeNull();
  });

  it("checks the account once per start, so a failed check later cannot drop the chosen screen", async () => {
    signedIn({ workspace: true });
    frameAt("/data");
    expect(await screen.findByText("content")).toBeInTheDocument();
    // The frame's own start check answers after the screen is drawn; count once it has.
    const sidebar = await screen.findByRole("complementary", { name: "Sidebar" });
    await waitFor(() => expect(within(sidebar).getByTestId("account-name")).toHaveAttribute("title", ACCOUNT.email));
    const checks = appwriteAccount.get.mock.calls.length;
    appwriteAccount.get.mockRejectedValue(new Error("network down"));
    await act(async () => fireEvent.click(screen.getAllByRole("link", { name: "Knowledge" })[0]));
    await act(async () => fireEvent.click(screen.getAllByRole("link", { name: "Reports" })[0]));
    expect(screen.getByTestId("location")).toHaveTextContent("/reports");
    expect(screen.getByText("content")).toBeInTheDocument();
    expect(appwriteAccount.get.mock.calls.length).toBe(checks);
  });

  it("closes the navigation panel when an entry is chosen", async () => {
    signedIn({ workspace: true });
    frameAt("/data");
    fireEvent.click(await screen.findByRole("button", { name: "Open navigation" }));
    const sidebar = screen.getByRole("complementary", { name: "Sidebar" });
    expect(sidebar).toHaveAttribute("data-open", "true");
    await act(async () => fireEvent.click(within(sidebar).getByRole("link", { name: "History" })));
    expect(screen.getByTestId("location")).toHaveTextContent("/sessions");
    expect(sidebar).toHaveAttribute("data-open", "false");

    fireEvent.click(screen.getByRole("button", { name: "Open navigation" }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(sidebar).toHaveAttribute("data-open", "false");
  });
});
