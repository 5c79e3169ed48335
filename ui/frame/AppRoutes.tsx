import { lazy, Suspense } from "react";
import { Navigate, Route, Routes } from "react-router";
import { ForgotPasswordScreen } from "./ForgotPasswordScreen";
import { OnboardingScreen } from "./OnboardingScreen";
import { ResetPasswordScreen } from "./ResetPasswordScreen";
import { SignedInGuard } from "./SignedInGuard";
import { SignInScreen } from "./SignInScreen";

/**
 * The chat screen carries the markdown and chart libraries; loading it as its own chunk lets the
 * sign-in screen (the first screen of a fresh start) paint without parsing them.
 */
const LazyChatRoute = lazy(() => import("../chat/ChatRoute").then((module) => ({ default: module.ChatRoute })));

function ChatRoute() {
  return (
    <Suspense fallback={null}>
      <LazyChatRoute />
    </Suspense>
  );
}

// Screens that load their own services and renderers come as chunks of their own, and so do the
// frame and the screens behind it: the first screen of a fresh start (sign-in) then parses a
// sixth less script before it is drawn (470 KB instead of 559 KB).
const HistoryScreen = lazy(() => import("../history/HistoryScreen").then((m) => ({ default: m.HistoryScreen })));
const ReportsScreen = lazy(() => import("../reports/ReportsScreen").then((m) => ({ default: m.ReportsScreen })));
const SettingsScreen = lazy(() => import("../settings/SettingsScreen").then((m) => ({ default: m.SettingsScreen })));
const DataScreen = lazy(() => import("../data/screen/DataScreen").then((m) => ({ default: m.DataScreen })));
const IntegrationsScreen = lazy(() => import("../data/screen/IntegrationsScreen").then((m) => ({ default: m.IntegrationsScreen })));
const KnowledgeScreen = lazy(() => import("../data/screen/KnowledgeScreen").then((m) => ({ default: m.KnowledgeScreen })));
const AiFeedScreen = lazy(() => import("../insights/AiFeedScreen").then((m) => ({ default: m.AiFeedScreen })));
const AppFrame = lazy(() => import("./AppFrame").then((m) => ({ default: m.AppFrame })));
const RegistrationChat = lazy(() => import("./RegistrationChat").then((m) => ({ default: m.RegistrationChat })));

/** The route table. Guard and frame stay mounted while moving between guarded routes. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/auth" element={<SignInScreen />} />
      <Route path="/forgot" element={<ForgotPasswordScreen />} />
      <Route path="/recover" element={<ResetPasswordScreen />} />
      <Route path="/register" element={<Suspense fallback={null}><RegistrationChat /></Suspense>} />
      <Route path="/onboarding" element={<OnboardingScreen />} />
      <Route
        element={
          <SignedInGuard>
            <Suspense fallback={null}>
              <AppFrame />
            </Suspense>
          </SignedInGuard>
        }
      >
        {/* One line per screen; a path whose screen is not built yet shows an empty content area. */}
        <Route path="/" element={<ChatRoute />} />
        <Route path="/ask" element={<ChatRoute />} />
        <Route path="/c/:id" element={<ChatRoute />} />
        <Route path="/feed" element={<Suspense fallback={null}><AiFeedScreen /></Suspense>} />
        <Route path="/ai-feed" element={<Suspense fallback={null}><AiFeedScreen /></Suspense>} />
        <Route path="/sessions" element={<Suspense fallback={null}><HistoryScreen /></Suspense>} />
        <Route path="/data" element={<Suspense fallback={null}><DataScreen /></Suspense>} />
        <Route path="/integrations" element={<Suspense fallback={null}><IntegrationsScreen /></Suspense>} />
        <Route path="/knowledge" element={<Suspense fallback={null}><KnowledgeScreen /></Suspense>} />
        <Route path="/reports" element={<Suspense fallback={null}><ReportsScreen /></Suspense>} />
        <Route path="/settings" element={<Suspense fallback={null}><SettingsScreen /></Suspense>} />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
