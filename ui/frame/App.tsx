/** The application root; routes and screens mount here. */
export function App() {
  return <div className="h-full bg-canvas" data-testid="app-frame" />;
}
