import { useEffect, useRef, useState } from "react";
import { VERIFICATION_SITE_KEY } from "../services/config";
import { loadVerificationService, verificationApplies } from "./verification";

export const VERIFICATION_FAILED_TEXT =
  "Human verification could not load. Check your connection and refresh the page.";

/** What the widget reports: a token, null when it lapses or fails, or "desktop" in the host. */
export type VerificationAnswer = string | null;

/**
 * The reCAPTCHA checkbox on web pages; inside the desktop host it renders nothing and answers
 * "desktop" once. Parents that need a fresh check mount a new instance (a new `key`).
 */
export function HumanVerification({
  onChange,
  className,
}: {
  onChange: (answer: VerificationAnswer) => void;
  className?: string;
}) {
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const containerRef = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (!verificationApplies) {
      onChangeRef.current("desktop");
      return;
    }
    let mounted = true;
    let widget: { service: { reset(id?: number): void }; id: number } | null = null;
    // A slot of our own per mount, so a remount never renders twice into one element.
    const slot = document.createElement("div");
    containerRef.current?.appendChild(slot);
    loadVerificationService().then(
      (service) => {
        if (!mounted) return;
        try {
          const id = service.render(slot, {
            sitekey: VERIFICATION_SITE_KEY,
            theme: "light",
            callback: (token) => onChangeRef.current(token),
            "expired-callback": () => onChangeRef.current(null),
            "error-callback": () => {
              onChangeRef.current(null);
              setFailed(true);
            },
          });
          widget = { service, id };
        } catch {
          setFailed(true);
        }
      },
      () => {
        if (mounted) setFailed(true);
      },
    );
    return () => {
      mounted = false;
      try {
        widget?.service.reset(widget.id);
      } catch {
        /* the widget may already be gone */
      }
      slot.remove();
    };
  }, []);

  if (!verificationApplies) return null;
  if (failed) {
    return <p className={className ?? "text-xs text-danger"}>{VERIFICATION_FAILED_TEXT}</p>;
  }
  return <div ref={containerRef} data-testid="human-verification" className="flex min-h-[78px] justify-center" />;
}
