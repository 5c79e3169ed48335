import type { HostSession } from "./desktop";

/** Sets a field the way typing does (React listens to input events), once it exists. */
export async function fill(host: HostSession, selector: string, value: string): Promise<void> {
  await host.waitFor(
    `const el = document.querySelector(arguments[0]);
     if (!el) return false;
     const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));
     return true;`,
    10_000,
    [selector, value],
  );
}

/** Clicks the enabled button whose text is exactly `text`, once there is one. */
export async function clickButton(host: HostSession, text: string): Promise<void> {
  await host.waitFor(
    `const b = [...document.querySelectorAll("button")].find((el) => el.textContent.trim() === arguments[0] && !el.disabled);
     if (!b) return false; b.click(); return true;`,
    10_000,
    [text],
  );
}

/** Fills the sign-in form and submits it. */
export async function signIn(host: HostSession, email: string, password: string): Promise<void> {
  await fill(host, "#email", email);
  await fill(host, "#password", password);
  await host.waitFor(`const b = document.querySelector("button[type=submit]"); if (!b || b.disabled) return false; b.click(); return true;`);
}
