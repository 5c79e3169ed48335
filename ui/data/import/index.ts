export type {
  DataSource,
  DataSourceCategory,
  EndpointRecord,
  ImportResult,
  IntegrationDataRow,
  IntegrationRecord,
  KnowledgeBase,
  KnowledgeUploadResult,
  RowGroup,
} from "./types";
export { loadIntegrationRegistry, registryValue, saveIntegrationRegistry } from "./registry";
export { countStoredRows, isRateLimited, storeRowWithRetry } from "./storedRows";
export { listDataSources, mergeDataSources } from "./sources";
export { importTableAsDataSource, importTableAsSource, STORED_ROW_LIMIT } from "./importTable";
export { listKnowledgeBases, uploadKnowledgeDocument } from "./knowledge";
