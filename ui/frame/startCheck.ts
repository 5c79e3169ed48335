import { prepareFirstScreen } from "./accountCheck";

/**
 * Imported first by the entry module, so the start's account check goes out while the rest of
 * the interface is still being evaluated; the entry renders once this settles.
 */
export const firstRenderReady: Promise<void> = prepareFirstScreen();
