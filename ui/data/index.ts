export type { DatasetProfile, FieldKind, FieldProfile, TableData, TableFile, TopValue } from "./table/types";
export { isTabularFileName, isWorkbookFileName, stripExtension } from "./table/fileNames";
export { parseCsv, sniffDelimiter } from "./table/csv";
export { formatStat, isBooleanCell, parseDateCell, parseNumberCell } from "./table/cells";
export { buildDatasetProfile, profileField } from "./table/profile";
export { readTable } from "./table/table";
export { profileFile } from "./table/profileFile";
export { describeDataset, guessDatasetDomain, suggestFieldPrompt, type DatasetSummaryOptions } from "./table/summary";
export { analyseAttachment, analyseAttachments, fileKindOf, type AttachmentAnalysis, type AttachmentKind } from "./table/attachments";
