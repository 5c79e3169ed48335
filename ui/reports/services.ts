import { apiDelete, apiGet } from "../services/api";
import { saveDownload, type DownloadOutcome } from "../services/download";
import { currentUserId, organisationOf } from "../services/identity";
import { getSetting, setSetting } from "../services/settings";
import { createReportsApi } from "./reportsApi";

export const reportsApi = createReportsApi({
  currentUserId,
  organisationOf: () => organisationOf(),
  apiGet,
  apiDelete,
  getSetting,
  setSetting,
});

/** Offers the text as a file; in the desktop window the host's save dialog answers. */
export function downloadTextFile(fileName: string, text: string, mediaType = "text/markdown"): Promise<DownloadOutcome> {
  return saveDownload({ fileName, mimeType: `${mediaType};charset=utf-8`, data: text });
}
