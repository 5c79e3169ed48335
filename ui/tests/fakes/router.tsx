import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { HashRouter, useLocation } from "react-router";

/** Shows the current path, so a test can wait for where the screen went. */
export function LocationProbe() {
  const { pathname } = useLocation();
  return <output data-testid="location">{pathname}</output>;
}

/** The path the address fragment names, without its query. */
export function currentPath(): string {
  return (window.location.hash.slice(1) || "/").split("?")[0];
}

/**
 * Renders the given routes at `path` under the hash router the app uses (its `navigate` changes
 * with every path, unlike a data router's). `pushed` counts history entries added since, so a
 * test can tell a replace from a push; `go` moves as a link click would.
 */
export function renderAt(path: string, routes: ReactNode) {
  window.history.replaceState(null, "", `#${path}`);
  const start = window.history.length;
  const view = render(
    <HashRouter>
      {routes}
      <LocationProbe />
    </HashRouter>,
  );
  return {
    ...view,
    pushed: () => window.history.length - start,
    go: (next: string) =>
      act(async () => {
        window.location.hash = next;
        window.dispatchEvent(new HashChangeEvent("hashchange"));
      }),
  };
}
