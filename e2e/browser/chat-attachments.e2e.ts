import { expect, test, type Page } from "@playwright/test";
import { ask, assistant, signInToDemo } from "./chat-session";

/*
 * Files in the chat against the local backend: the decision service, the import card with the
 * data-source import and the knowledge upload, and the analyst answering from what was stored.
 * They share one demo seed routine, so they run one after another.
 */
test.describe.configure({ mode: "serial" });

const CSV = [
  "product,units,returns",
  "Glacier Tent,42,3",
  "Summit Pack,17,1",
  "Ridge Boots,29,0",
].join("\n");

/** A one-page PDF whose only text is `text`, with a correct cross-reference table. */
function pdfWith(text: string): Buffer {
  const stream = `BT /F1 12 Tf 72 720 Td (${text.replace(/[()\\]/g, "\\$&")}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let body = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((o, i) => {
    offsets.push(body.length);
    body += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) body += `${String(off).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, "latin1");
}

async function attach(page: Page, name: string, mimeType: string, buffer: Buffer): Promise<void> {
  await page.locator('input[type="file"]').setInputFiles({ name, mimeType, buffer });
  await expect(page.getByLabel("Attached files")).toContainText(name);
}

const csvFile = (name: string) => [name, "text/csv", Buffer.from(CSV)] as const;

/**
 * Files handed over by the Data or Knowledge screen open the import card directly (no decision is
 * asked for), which keeps these tests off the backend's global fault switches.
 */
async function handOver(page: Page, screen: "data" | "knowledge", name: string, mimeType: string, buffer: Buffer): Promise<void> {
  await page.goto(page.url().replace(/#.*$/, `#/${screen}`));
  await page.getByTestId(`${screen}-file-input`).setInputFiles({ name, mimeType, buffer });
  await expect(page.getByTestId("import-card")).toContainText(name);
}

async function sourceListed(page: Page, name: string): Promise<boolean> {
  await page.goto(page.url().replace(/#.*$/, "#/data"));
  await expect(page.getByRole("heading", { name: "Data", exact: true })).toBeVisible();
  // The list loads after the heading; the seeded table is always in it.
  await expect(page.getByText("sales-2025").first()).toBeVisible();
  return (await page.getByText(name).count()) > 0;
}

test("a CSV saved through the decision panel is stored and answered from", async ({ page }) => {
  await signInToDemo(page);
  await attach(page, ...csvFile("gear-orders.csv"));
  await ask(page, "Import this as a data source");
  const panel = page.getByTestId("decision-panel");
  await expect(panel).toContainText("Needs your decision");
  await panel.getByRole("button", { name: /Save to the workspace as data/ }).click();
  await expect(page.getByTestId("message-user").last()).toHaveText(/Save to the workspace as data/);
  await expect(page.getByRole("button", { name: "Regenerate" })).toBeVisible({ timeout: 30_000 });
  await expect(assistant(page).last()).not.toHaveAttribute("data-error", "true");
  expect(await sourceListed(page, "gear-orders")).toBe(true);
});

test("the import card imports a table, and a field of its dataset card is answered from the rows", async ({ page }) => {
  await signInToDemo(page);
  {
    await handOver(page, "data", ...csvFile("trail-stock.csv"));
    const card = page.getByTestId("import-card");
    await expect(card).toContainText("Add this file to your workspace");
    await expect(card).toContainText("3 rows · 3 fields");
    await expect(card).toContainText("Then: “Summarise trail-stock.csv");
    await card.getByRole("button", { name: "Import" }).click();
    const dataset = page.getByTestId("dataset-card");
    await expect(dataset).toContainText("3 of 3 rows · 3 fields");
    await expect(assistant(page).first()).toContainText("Imported trail-stock — 3 of 3 rows, 3 fields · Analytics.");
    // The card's question went out with the import.
    await expect(page.getByRole("button", { name: "Regenerate" })).toBeVisible({ timeout: 30_000 });
    await dataset.getByTitle("Ask about product").click();
    await expect(page.getByTestId("message-user").last()).toContainText('show the top values and counts for "product"');
    await expect(page.getByRole("button", { name: "Regenerate" })).toBeVisible({ timeout: 30_000 });
    await expect(assistant(page).last()).toContainText("Glacier Tent");
  }
  expect(await sourceListed(page, "trail-stock")).toBe(true);
});

test("asking about a file without saving stores nothing and answers from its description", async ({ page }) => {
  await signInToDemo(page);
  await handOver(page, "data", ...csvFile("one-off.csv"));
  await page.getByTestId("import-card").getByRole("button", { name: "Ask about it without saving" }).click();
  await expect(page.getByRole("button", { name: "Regenerate" })).toBeVisible({ timeout: 30_000 });
  const answer = assistant(page).last();
  await expect(answer).toContainText("from the profile of the attached file; its rows are not stored");
  await expect(answer).toContainText("units (number): total 88");
  expect(await sourceListed(page, "one-off")).toBe(false);
});

test("a PDF added to the knowledge base from the chat answers a question only it knows", async ({ page }) => {
  await signInToDemo(page);
  await handOver(page, "knowledge", "warranty-policy.pdf", "application/pdf", pdfWith("Velmora tents carry a warranty of 37 months from purchase."));
  const card = page.getByTestId("import-card");
  await expect(card).toContainText("document");
  await expect(card.getByLabel("AI Knowledge")).toBeChecked();
  await card.getByRole("button", { name: "Import" }).click();
  await expect(assistant(page).first()).toContainText("Added warranty-policy to AI Knowledge.");
  // The hand-over's own question goes out after the import; the next one is ours.
  await expect(page.getByRole("button", { name: "Regenerate" })).toBeVisible({ timeout: 30_000 });
  await ask(page, "How many months of warranty do tents carry?");
  await expect(page.getByRole("button", { name: "Regenerate" })).toBeVisible({ timeout: 30_000 });
  const answer = assistant(page).last();
  await expect(answer).toContainText("37");
  await expect(answer.getByLabel("Sources")).toContainText("warranty-policy");
});

test("a pending decision is shown again after the page restarts", async ({ page }) => {
  await signInToDemo(page);
  await attach(page, ...csvFile("pending.csv"));
  await ask(page, "Import this as a data source");
  await expect(page.getByTestId("decision-panel")).toBeVisible();
  await page.reload();
  // The human check passed in this tab is remembered for the session.
  await expect(page.getByTestId("decision-panel")).toContainText("Needs your decision");
});
