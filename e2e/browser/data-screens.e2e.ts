import { expect, test, type Page } from "@playwright/test";
import { appUrl, deployment, suiteBackend } from "../helpers/backend";
import { signInToDemo } from "./chat-session";

/*
 * The Data and Knowledge screens against the suite's backend, on a seeded demo workspace (one
 * imported sales CSV) whose account has its knowledge base from the start.
 */

/** Uploads a text document to the signed-in user's knowledge base, as the chat's import would. */
async function uploadKnowledge(page: Page, fileName: string, text: string): Promise<void> {
  const origin = suiteBackend().origin;
  const status = await page.evaluate(
    async ({ origin, projectId, databaseId, fileName, text }) => {
      const appwrite = { "X-Appwrite-Project": projectId, "X-Fallback-Cookies": localStorage.getItem("cookieFallback") ?? "" };
      const { jwt } = await (await fetch(`${origin}/v1/account/jwts`, { method: "POST", headers: appwrite })).json();
      const account = await (await fetch(`${origin}/v1/account`, { headers: appwrite })).json();
      const query = encodeURIComponent(JSON.stringify({ method: "equal", attribute: "userId", values: [account.$id] }));
      const settings = await (
        await fetch(`${origin}/v1/databases/${databaseId}/collections/llm_user_settings/documents?queries[0]=${query}`, { headers: appwrite })
      ).json();
      const response = await fetch(`${origin}/api/agent/knowledge`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Appwrite-JWT": jwt },
        body: JSON.stringify({
          action: "uploadDocument",
          datasetId: settings.documents[0].datasetId,
          fileName,
          mimeType: "text/plain",
          base64: btoa(text),
        }),
      });
      return response.status;
    },
    { origin, projectId: deployment.projectId, databaseId: deployment.databaseId, fileName, text },
  );
  expect(status).toBe(200);
}

test("the Data screen lists the imported file and hands questions to the chat", async ({ page }) => {
  await signInToDemo(page);
  await page.getByRole("link", { name: "Data" }).first().click();
  await expect(page.getByRole("heading", { name: "Data", exact: true })).toBeVisible();
  const card = page.getByTestId("source-card").filter({ hasText: "sales-2025" });
  // Only the organisation's 200 newest stored rows are counted.
  await expect(card).toContainText("File · CSV · 200 records");
  await expect(card.getByTestId("source-status")).toHaveText("Ready");
  await expect(page.getByRole("tab", { name: "Files (1)" })).toBeVisible();
  await page.getByRole("tab", { name: /^Knowledge/ }).click();
  await expect(page.getByText("No sources match this view.")).toBeVisible();
  await page.getByRole("tab", { name: /^All/ }).click();

  await card.getByRole("button", { name: "Ask about it" }).click();
  // The chat takes the question from the address and sends it at once.
  await expect(page.getByTestId("message-user").first()).toContainText(
    'Tell me about the data source "sales-2025". What can I ask about it, and can you summarize its schema and available records?',
  );
});

test("a knowledge document is listed on both screens and can be deleted", async ({ page }) => {
  await signInToDemo(page);
  await uploadKnowledge(page, "returns-policy.txt", "Returns are accepted within 30 days of delivery.");

  await page.goto(`${appUrl()}/#/data`);
  await expect(page.getByTestId("source-card").filter({ hasText: "returns-policy.txt" })).toContainText("Knowledge · TXT · 0 records");

  // Found by search from the Data screen, the document opens on the Knowledge screen, outlined.
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velmora:command-palette")));
  const palette = page.getByRole("dialog", { name: "Command palette" });
  await expect(palette.getByRole("combobox")).toBeFocused();
  await page.keyboard.type("accepted within 30 days");
  const option = palette.getByRole("option").filter({ hasText: /^Document/ }).filter({ hasText: "returns-policy.txt" });
  await expect(option).toHaveCount(1);
  await option.click();
  await expect(page.getByText("1 document in this knowledge base")).toBeVisible();
  const row = page.getByTestId("knowledge-document").filter({ hasText: "returns-policy.txt" });
  await expect(row).toHaveAttribute("aria-current", "true");
  await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/knowledge");
  await expect(row).toContainText(/words$/);
  await expect(page.getByRole("checkbox", { name: /Show uploads to “Knowledge base” in the AI Feed/ })).toBeChecked();

  page.once("dialog", (dialog) => {
    expect(dialog.message()).toBe("Delete “returns-policy.txt” from this knowledge base? This cannot be undone.");
    void dialog.accept();
  });
  await page.getByRole("button", { name: "Delete returns-policy.txt" }).click();
  await expect(page.getByText("No documents in this knowledge base yet.")).toBeVisible();
  await page.reload();
  await expect(page.getByText("0 documents in this knowledge base")).toBeVisible();
});
