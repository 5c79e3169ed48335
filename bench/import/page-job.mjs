// Runs in the app's page (Chromium or the host's web view): hands the file to the chat the way
// the Data screen's file picker does, waits for the import card's profile, presses Import and
// waits for the dataset card, in two calls so the driver can read the peak memory of each. Times come from the page's own clock, so the driver's polling
// adds nothing to them.
export const PAGE_JOB = String.raw`
const benchUntil = (test, timeoutMs) => {
  const started = performance.now();
  return new Promise((done, fail) => {
    const tick = () => {
      let value;
      try { value = test(); } catch (error) { return fail(error); }
      if (value) return done(value);
      if (performance.now() - started > timeoutMs) return fail(new Error("timed out"));
      setTimeout(tick, 5);
    };
    tick();
  });
};
window.__benchProfile = async (name, timeoutMs) => {
  const csv = window.__benchCsv.join("");
  const input = document.querySelector('[data-testid="data-file-input"]');
  if (!input) throw new Error("the Data screen's file input is not shown");
  const file = new File([csv], name, { type: "text/csv" });
  const transfer = new DataTransfer();
  transfer.items.add(file);
  const started = performance.now();
  input.files = transfer.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  const importButton = await benchUntil(() => {
    const card = document.querySelector('[data-testid="import-card"]');
    if (!card || !/[\d,]+ rows · \d+ fields/.test(card.textContent)) return null;
    const button = [...card.querySelectorAll("button")].find((b) => b.textContent.trim() === "Import");
    return button && !button.disabled ? button : null;
  }, timeoutMs);
  const profiled = performance.now();
  window.__benchCsv = [];
  window.__benchImportButton = importButton;
  const profileText = document.querySelector('[data-testid="import-card"]').textContent;
  return { bytes: file.size, profileMs: profiled - started, profileText };
};
window.__benchImport = async (timeoutMs) => {
  window.__benchImportButton.click();
  const pressed = performance.now();
  const datasetText = await benchUntil(() => {
    const card = document.querySelector('[data-testid="dataset-card"]');
    if (card && /of [\d,]+ rows/.test(card.textContent)) return card.textContent;
    const error = document.querySelector('[data-testid="import-card"] p.text-danger');
    if (error && error.textContent.trim()) throw new Error("import failed: " + error.textContent);
    return null;
  }, timeoutMs);
  return { importMs: performance.now() - pressed, datasetText };
};
// The engine's own floor for writes made one at a time: the same document POST as a row's
// (raw fetch, the session the SDK keeps), and a GET to the same host, each count times in a row.
window.__benchWriteFloor = async (endpoint, project, databaseId, organisationId, count) => {
  const headers = { "Content-Type": "application/json", "X-Appwrite-Project": project, "X-Fallback-Cookies": localStorage.getItem("cookieFallback") ?? "" };
  const median = async (send) => {
    const times = [];
    for (let i = 0; i < count; i += 1) {
      const started = performance.now();
      const response = await send(i);
      await response.text();
      if (response.status >= 400) throw new Error("write floor: status " + response.status);
      times.push(performance.now() - started);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(count / 2)];
  };
  const getMs = await median(() => fetch(endpoint + "/health", { headers }));
  const postMs = await median((i) => fetch(endpoint + "/databases/" + databaseId + "/collections/integration_data/documents", {
    method: "POST",
    headers,
    body: JSON.stringify({ documentId: "unique()", data: { integration_id: "bench_floor", endpoint_id: "floor", source_type: "csv", data_type: "floor", organisation_id: organisationId, raw_data: JSON.stringify({ i }), record_key: "floor_" + i, label: "floor " + i, synced_at: new Date().toISOString() } }),
  }));
  return { getMs, postMs };
};
true;
`;
