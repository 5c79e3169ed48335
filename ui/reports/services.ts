import { apiDelete, apiGet } from "../services/api";
import { saveDownload, type DownloadOutcome } from "../services/download";
import { currentUserId, organisationOf } from "../services/identity";
import { getSetting, setSetting } from "../services/settings";
import { CACHE_KEYS, readThrough } from "../offline/reads";
import { createReportsApi, type ReportsApi } from "./reportsApi";

const liveReportsApi = createReportsApi({
  currentUserId,
  organisationOf: () => organisationOf(),
  apiGet,
  apiDelete,
  getSetting,
  setSetting,
});

/** Reports stay readable while the service is away. */
export const reportsApi: ReportsApi = {
  ...liveReportsApi,
  loadReports: () => readThrough(CACHE_KEYS.reports, () => liveReportsApi.loadReports()),
};

/** Offers the text as a file; in the desktop window the host's save dialog answers. */
export function downloadTextFile(fileName: string, text: string, mediaType = "text/markdown"): Promise<DownloadOutcome> {
  return saveDownload({ fileName, mimeType: `${mediaType};charset=utf-8`, data: text });
}
