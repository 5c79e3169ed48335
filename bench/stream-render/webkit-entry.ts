// What the WebKit half of the benchmark loads: the desktop tests' WebDriver client.
export { launchHost } from "../../e2e/helpers/desktop";
