import { lazy, Suspense, type ComponentType } from "react";
import { Navigate, Route, Routes } from "react-router";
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

/** The screen of each guarded route; a module plugs its screen in here. */
const SCREENS: Record<
  "chat" | "feed" | "sessions" | "data" | "integrations" | "knowledge" | "reports" | "settings",
  ComponentType
> = {
  chat: ChatRoute,
  feed: EmptyContent,
  sessions: HistoryScreen,
  data: EmptyContent,
  integrations: EmptyContent,
  knowledge: EmptyContent,
  reports: ReportsScreen,
  settings: EmptyContent,
};

/** The route table. Guard and frame stay mounted while moving between guarded routes. */
export function AppRoutes() {
  const { chat: Chat, feed: Feed, sessions: Sessions, data: Data } = SCREENS;
  const { integrations: Integrations, knowledge: Knowledge, reports: Reports, settings: Settings } = SCREENS;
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
        <Route path="/" element={<Chat />} />
        <Route path="/ask" element={<Chat />} />
        <Route path="/c/:id" element={<Chat />} />
        <Route path="/feed" element={<Feed />} />
        <Route path="/ai-feed" element={<Feed />} />
        <Route path="/sessions" element={<Sessions />} />
        <Route path="/data" element={<Data />} />
        <Route path="/integrations" element={<Integrations />} />
        <Route path="/knowledge" element={<Knowledge />} />
        <Route path="/reports" element={<Reports />} />
        <Route path="/settings" element={<Settings />} />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
