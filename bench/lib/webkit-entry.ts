// What a benchmark's WebKit half loads: the desktop tests' WebDriver client and sign-in.
export { launchHost } from "../../e2e/helpers/desktop";
export { signIn } from "../../e2e/helpers/desktop-page";
