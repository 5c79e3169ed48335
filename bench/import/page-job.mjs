// Runs in the app's page (Chromium or the host's web view): hands the file to the chat the way
// the Data screen's file picker does, waits for the import card's profile, presses Import and
// waits for the dataset card. Times come from the page's own clock, so the driver's polling
// adds nothing to them.
export const PAGE_JOB = String.raw`
window.__benchImport = async (name, timeoutMs) => {
  const csv = window.__benchCsv.join("");
  const input = document.querySelector('[data-testid="data-file-input"]');
  if (!input) throw new Error("the Data screen's file input is not shown");
  const file = new File([csv], name, { type: "text/csv" });
  const transfer = new DataTransfer();
  transfer.items.add(file);
  const started = performance.now();
  const until = (test) =>
    new Promise((done, fail) => {
      const tick = () => {
        let value;
        try { value = test(); } catch (error) { return fail(error); }
        if (value) return done(value);
        if (performance.now() - started > timeoutMs) return fail(new Error("timed out"));
        setTimeout(tick, 5);
      };
      tick();
    });
  input.files = transfer.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  const importButton = await until(() => {
    const card = document.querySelector('[data-testid="import-card"]');
    if (!card || !/[\d,]+ rows · \d+ fields/.test(card.textContent)) return null;
    const button = [...card.querySelectorAll("button")].find((b) => b.textContent.trim() === "Import");
    return button && !button.disabled ? button : null;
  });
  const profiled = performance.now();
  const profileText = document.querySelector('[data-testid="import-card"]').textContent;
  importButton.click();
  const pressed = performance.now();
  const datasetText = await until(() => {
    const card = document.querySelector('[data-testid="dataset-card"]');
    if (card && /of [\d,]+ rows/.test(card.textContent)) return card.textContent;
    const error = document.querySelector('[data-testid="import-card"] p.text-danger');
    if (error && error.textContent.trim()) throw new Error("import failed: " + error.textContent);
    return null;
  });
  const done = performance.now();
  window.__benchCsv = [];
  return { bytes: file.size, profileMs: profiled - started, importMs: done - pressed, totalMs: done - started, profileText, datasetText };
};
true;
`;
