import { SHELL_MARKER } from "../services/config";

/** The parts of the reCAPTCHA v2 global this program uses (explicit rendering). */
export interface VerificationService {
  ready(callback: () => void): void;
  render(
    container: HTMLElement,
    parameters: {
      sitekey: string;
      theme: "light" | "dark";
      callback: (token: string) => void;
      "expired-callback": () => void;
      "error-callback": () => void;
    },
  ): number;
  reset(widgetId?: number): void;
}

export const VERIFICATION_SCRIPT_URL = "https://www.google.com/recaptcha/api.js?render=explicit";

/**
 * Human verification guards account creation on web pages only. The desktop host serves the
 * document under its own scheme (or a host name carrying its marker word), where it never applies.
 */
export function computeVerificationApplies(
  location: Pick<Location, "protocol" | "hostname"> | undefined,
  marker: string,
): boolean {
  if (!location) return false;
  if (location.protocol !== "http:" && location.protocol !== "https:") return false;
  return !(marker && location.hostname.includes(marker));
}

export const verificationApplies = computeVerificationApplies(
  typeof window === "undefined" ? undefined : window.location,
  SHELL_MARKER,
);

type VerificationWindow = Window & { grecaptcha?: Partial<VerificationService> };

function usable(service: Partial<VerificationService> | undefined): service is VerificationService {
  return Boolean(service && typeof service.render === "function" && typeof service.ready === "function");
}

let shared: Promise<VerificationService> | null = null;

/**
 * One load for the whole interface. A failed load stays failed until the document is reloaded,
 * so every widget shows the same failure instead of retrying the script host over and over.
 */
export function loadVerificationService(): Promise<VerificationService> {
  if (!verificationApplies) return Promise.reject(new Error("Human verification is not required here"));
  if (shared) return shared;
  shared = new Promise<VerificationService>((resolve, reject) => {
    const w = window as VerificationWindow;
    if (usable(w.grecaptcha)) {
      const service = w.grecaptcha;
      service.ready(() => resolve(service));
      return;
    }
    const script = document.createElement("script");
    script.src = VERIFICATION_SCRIPT_URL;
    script.async = true;
    script.defer = true;
    script.onload = () => {
      const service = (window as VerificationWindow).grecaptcha;
      if (!usable(service)) {
        reject(new Error("reCAPTCHA failed to initialise"));
        return;
      }
      service.ready(() => resolve(service));
    };
    script.onerror = () => reject(new Error("Could not load reCAPTCHA"));
    document.head.appendChild(script);
  });
  return shared;
}

