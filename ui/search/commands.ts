import { NAV_ITEMS } from "../frame/navItems";

/** A screen to go to or an action to run, found by its words without a call to the service. */
export interface PaletteCommand {
  id: string;
  group: "Screen" | "Action";
  label: string;
  keywords: string;
  run(ctx: CommandContext): void;
}

export interface CommandContext {
  navigate(path: string): void;
  signOut(): void;
}

export const PALETTE_COMMANDS: readonly PaletteCommand[] = [
  {
    id: "action:new-chat",
    group: "Action",
    label: "New chat",
    keywords: "start conversation ask question",
    run: (ctx) => ctx.navigate("/"),
  },
  ...NAV_ITEMS.filter((item) => item.path !== "/").map<PaletteCommand>((item) => ({
    id: `screen:${item.path}`,
    group: "Screen",
    label: item.label,
    keywords: `go open screen ${item.path.slice(1)}`,
    run: (ctx) => ctx.navigate(item.path),
  })),
  { id: "action:sign-out", group: "Action", label: "Sign out", keywords: "log out leave account", run: (ctx) => ctx.signOut() },
];

/** Lower case, without accents, so "resume" finds "Résumé". */
export function fold(text: string): string {
  return text.normalize("NFD").replace(/\p{M}+/gu, "").toLowerCase();
}

/** Every word typed starts a word of the command's label or keywords; nothing typed lists them all. */
export function matchCommands(text: string, commands: readonly PaletteCommand[] = PALETTE_COMMANDS): PaletteCommand[] {
  const typed = fold(text).split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  if (typed.length === 0) return [...commands];
  return commands.filter((c) => {
    const words = fold(`${c.label} ${c.keywords}`).split(/[^\p{L}\p{N}]+/u);
    return typed.every((t) => words.some((w) => w.startsWith(t)));
  });
}
