import { lazy, Suspense } from "react";
import { Navigate, Route, Routes } from "react-router";
import { DataScreen } from "../data/screen/DataScreen";
import { KnowledgeScreen } from "../data/screen/KnowledgeScreen";
import { AppFrame } from "./AppFrame";
import { HistoryScreen } from "../history/HistoryScreen";
import { ReportsScreen } from "../reports/ReportsScreen";
import { EmptyContent } from "./EmptyContent";
import { OnboardingScreen } from "./OnboardingScreen";
import { RegistrationChat } from "./RegistrationChat";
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

/** The route table. Guard and frame stay mounted while moving between guarded routes. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/auth" element={<SignInScreen />} />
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
        <Route path="/feed" element={<EmptyContent />} />
        <Route path="/ai-feed" element={<EmptyContent />} />
        <Route path="/sessions" element={<HistoryScreen />} />
        <Route path="/data" element={<DataScreen />} />
        <Route path="/integrations" element={<EmptyContent />} />
        <Route path="/knowledge" element={<KnowledgeScreen />} />
        <Route path="/reports" element={<ReportsScreen />} />
        <Route path="/settings" element={<EmptyContent />} />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
