import { lazy, Suspense } from "react";
import { Navigate, Route, Routes } from "react-router";
import { DataScreen } from "../data/screen/DataScreen";
import { IntegrationsScreen } from "../data/screen/IntegrationsScreen";
import { KnowledgeScreen } from "../data/screen/KnowledgeScreen";
import { AiFeedScreen } from "../insights/AiFeedScreen";
import { AppFrame } from "./AppFrame";
import { ForgotPasswordScreen } from "./ForgotPasswordScreen";
import { OnboardingScreen } from "./OnboardingScreen";
import { RegistrationChat } from "./RegistrationChat";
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

// Screens that load their own services and renderers come as chunks of their own.
const HistoryScreen = lazy(() => import("../history/HistoryScreen").then((m) => ({ default: m.HistoryScreen })));
const ReportsScreen = lazy(() => import("../reports/ReportsScreen").then((m) => ({ default: m.ReportsScreen })));
const SettingsScreen = lazy(() => import("../settings/SettingsScreen").then((m) => ({ default: m.SettingsScreen })));

/** The route table. Guard and frame stay mounted while moving between guarded routes. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/auth" element={<SignInScreen />} />
      <Route path="/forgot" element={<ForgotPasswordScreen />} />
      <Route path="/recover" element={<ResetPasswordScreen />} />
      <Route path="/register" element={<RegistrationChat />} />
      <Route path="/onboarding" element={<OnboardingScreen />} />
      <Route
        element={
          <SignedInGuard>
            <AppFrame />
          </SignedInGuard>
        }
      >
        {/* One line per screen; a path whose screen is not built yet shows an empty content area. */}
        <Route path="/" element={<ChatRoute />} />
        <Route path="/ask" element={<ChatRoute />} />
        <Route path="/c/:id" element={<ChatRoute />} />
        <Route path="/feed" element={<AiFeedScreen />} />
        <Route path="/ai-feed" element={<AiFeedScreen />} />
        <Route path="/sessions" element={<Suspense fallback={null}><HistoryScreen /></Suspense>} />
        <Route path="/data" element={<DataScreen />} />
        <Route path="/integrations" element={<IntegrationsScreen />} />
        <Route path="/knowledge" element={<KnowledgeScreen />} />
        <Route path="/reports" element={<Suspense fallback={null}><ReportsScreen /></Suspense>} />
        <Route path="/settings" element={<Suspense fallback={null}><SettingsScreen /></Suspense>} />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
