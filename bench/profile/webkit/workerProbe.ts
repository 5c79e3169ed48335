// Counts the workers this page starts, the replies they send and the errors they raise, so the
// benchmark can tell a worker that really ran from profileFile's silent fallback to the page's
// own thread.
import { profileFile } from "../../../ui/data/table/profileFile";
import { profileCsvText } from "../../../ui/data/table/profile";

interface WorkerReport {
  started: number;
  urls: string[];
  replies: number;
  errors: { message: string; filename: string; lineno: number; url: string }[];
  constructorErrors: string[];
}

const report: WorkerReport = { started: 0, urls: [], replies: 0, errors: [], constructorErrors: [] };
const NativeWorker = window.Worker;

window.Worker = class ProbedWorker extends NativeWorker {
  constructor(url: string | URL, options?: WorkerOptions) {
    try {
      super(url, options);
    } catch (error) {
      report.constructorErrors.push(`${String(url)}: ${String(error)}`);
      throw error;
    }
    report.started++;
    report.urls.push(new URL(url, location.href).href);
    this.addEventListener("message", () => report.replies++);
    this.addEventListener("error", (event) =>
      report.errors.push({ message: event.message, filename: event.filename, lineno: event.lineno, url: String(url) }),
    );
  }
};

/** A CSV over the worker threshold, profiled by profileFile and directly; both must agree. */
async function checkWorker() {
  const lines = ["id,amount,when,note"];
  for (let i = 0; lines.length < 40_000; i++) lines.push(`${i},${(i * 1.25).toFixed(2)},2024-01-${String(1 + (i % 28)).padStart(2, "0")},"n, ${i % 97}"`);
  const text = lines.join("\n") + "\n";
  const before = report.replies;
  const viaFile = await profileFile(new File([text], "check.csv", { type: "text/csv" }));
  const direct = profileCsvText("check", text);
  return {
    bytes: text.length,
    pageUrl: location.href,
    userAgent: navigator.userAgent,
    workerReplied: report.replies > before,
    sameAsDirect: JSON.stringify(viaFile) === JSON.stringify(direct),
    report,
  };
}

Object.assign(window, { workerReport: () => report, checkWorker });
