export type { DatasetProfile, FieldKind, FieldProfile, TableData, TableFile, TopValue } from "./types";
export { isTabularFileName, isWorkbookFileName, stripExtension } from "./fileNames";
export { parseCsv, sniffDelimiter } from "./csv";
export { formatStat, isBooleanCell, parseDateCell, parseNumberCell } from "./cells";
export { buildDatasetProfile, profileField } from "./profile";
export { readTable } from "./table";
export { profileFile } from "./profileFile";
export { describeDataset, guessDatasetDomain, suggestFieldPrompt, type DatasetSummaryOptions } from "./summary";
export { analyseAttachment, analyseAttachments, fileKindOf, type AttachmentAnalysis, type AttachmentKind } from "./attachments";
