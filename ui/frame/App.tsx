import { HashRouter } from "react-router";
import { Toaster } from "sonner";
import { AppRoutes } from "./AppRoutes";

/** The interface root: routes in the address fragment, and the toast area beside them. */
export function App() {
  return (
    <>
      <HashRouter>
        <AppRoutes />
      </HashRouter>
      <Toaster position="bottom-right" theme="system" />
    </>
  );
}
