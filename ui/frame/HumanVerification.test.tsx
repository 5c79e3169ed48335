import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { VERIFICATION_SITE_KEY } from "../services/config";
import { HumanVerification, VERIFICATION_FAILED_TEXT } from "./HumanVerification";
import type { VerificationService } from "./verification";

const verification = vi.hoisted(() => ({ applies: true, load: vi.fn() }));
vi.mock("./verification", () => ({
  get verificationApplies() {
    return verification.applies;
  },
  loadVerificationService: verification.load,
}));

type RenderParameters = Parameters<VerificationService["render"]>[1];

function fakeService() {
  const rendered: RenderParameters[] = [];
  const service = {
    ready: (cb: () => void) => cb(),
    render: vi.fn((_: HTMLElement, parameters: RenderParameters) => rendered.push(parameters) - 1 + 7),
    reset: vi.fn(),
  };
  return { service, rendered };
}

beforeEach(() => {
  verification.applies = true;
  verification.load.mockReset();
});

describe("HumanVerification", () => {
  it("answers desktop once and shows nothing inside the host", () => {
    verification.applies = false;
    const onChange = vi.fn();
    const { container } = render(<HumanVerification onChange={onChange} />);
    expect(onChange.mock.calls).toEqual([["desktop"]]);
    expect(container).toBeEmptyDOMElement();
    expect(verification.load).not.toHaveBeenCalled();
  });

  it("renders the checkbox and passes on its token, expiry and failure", async () => {
    const { service, rendered } = fakeService();
    verification.load.mockResolvedValue(service);
    const onChange = vi.fn();
    const { unmount } = render(<HumanVerification onChange={onChange} />);
    await act(async () => {});

    expect(rendered).toHaveLength(1);
    const [parameters] = rendered;
    expect(parameters).toMatchObject({ sitekey: VERIFICATION_SITE_KEY, theme: "light" });
    expect(screen.getByTestId("human-verification")).toContainElement(service.render.mock.calls[0][0]);

    act(() => parameters.callback("token-1"));
    act(() => parameters["expired-callback"]());
    expect(onChange.mock.calls).toEqual([["token-1"], [null]]);
    expect(screen.queryByText(VERIFICATION_FAILED_TEXT)).toBeNull();

    act(() => parameters["error-callback"]());
    expect(onChange).toHaveBeenLastCalledWith(null);
    expect(screen.getByText(VERIFICATION_FAILED_TEXT)).toBeInTheDocument();

    unmount();
    expect(service.reset).toHaveBeenCalledWith(7);
  });

  it("shows the failure text when the service cannot load", async () => {
    verification.load.mockRejectedValue(new Error("Could not load reCAPTCHA"));
    render(<HumanVerification onChange={vi.fn()} className="custom" />);
    expect(await screen.findByText(VERIFICATION_FAILED_TEXT)).toHaveClass("custom");
    expect(screen.queryByTestId("human-verification")).toBeNull();
  });
});
