import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// findBy/waitFor give up after this long. The default second is shorter than a lazily loaded
// screen takes to resolve on a busy two-core machine; a test that waits for the right thing still
// ends as soon as it shows.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
});
