import { vi } from "vitest";
import type { SettingDocument, SettingsFilter, SettingsUpsertRequest } from "../../services/contract";

interface Stored {
  userId?: string;
  organisationId?: string;
  settingKey: string;
  setting_value: unknown;
}

/**
 * An in-memory settings store with the service's matching: a document matches a filter when every
 * id the filter names is the document's. Values are handed back as stored, so a test can also
 * store JSON text. `failReads` / `failWrites` make the next calls fail like an unreachable service.
 */
export function createFakeSettings() {
  const state = { documents: [] as Stored[], failReads: null as Error | null, failWrites: null as Error | null };

  const matches = (doc: Stored, filter: SettingsFilter) =>
    (!filter.userId || doc.userId === filter.userId) &&
    (!filter.organisationId || doc.organisationId === filter.organisationId) &&
    (!filter.settingKey || doc.settingKey === filter.settingKey) &&
    (!filter.keyStartsWith || doc.settingKey.startsWith(filter.keyStartsWith));

  const listImpl = async (filter: SettingsFilter, strict = false): Promise<SettingDocument[]> => {
    if (state.failReads) {
      if (strict) throw state.failReads;
      return [];
    }
    const found = state.documents.filter((doc) => matches(doc, filter)).map((doc) => ({ ...doc }));
    return filter.limit ? found.slice(0, filter.limit) : found;
  };
  const settingsList = vi.fn(listImpl);

  const upsertImpl = async (record: SettingsUpsertRequest): Promise<SettingDocument> => {
    if (state.failWrites) throw state.failWrites;
    // Deep copy, as the service stores what was sent, not the caller's live object.
    const value = JSON.parse(JSON.stringify(record.settingValue ?? null)) as unknown;
    const same = (doc: Stored) =>
      doc.settingKey === record.settingKey && doc.userId === record.userId && doc.organisationId === record.organisationId;
    const existing = state.documents.find(same);
    if (existing) existing.setting_value = value;
    else
      state.documents.push({
        userId: record.userId,
        organisationId: record.organisationId,
        settingKey: record.settingKey,
        setting_value: value,
      });
    return { setting_value: value };
  };
  const settingsUpsert = vi.fn(upsertImpl);

  return {
    state,
    settingsList,
    settingsUpsert,
    /** Stores a value directly, as another writer would have. */
    put(settingKey: string, value: unknown, scope: { userId?: string; organisationId?: string }) {
      state.documents.push({ ...scope, settingKey, setting_value: value });
    },
    /** The stored value of a key for exactly this scope. */
    value(settingKey: string, scope: { userId?: string; organisationId?: string }) {
      return state.documents.find(
        (doc) => doc.settingKey === settingKey && doc.userId === scope.userId && doc.organisationId === scope.organisationId,
      )?.setting_value;
    },
    reset() {
      state.documents = [];
      state.failReads = null;
      state.failWrites = null;
      // A reset also drops answers queued with mockResolvedValueOnce.
      settingsList.mockReset().mockImplementation(listImpl);
      settingsUpsert.mockReset().mockImplementation(upsertImpl);
    },
  };
}

export const fakeSettings = createFakeSettings();

/**
 * The module `ui/services/settings` on the fake store: `vi.mock(path, (real) => settingsModuleMock(real))`.
 * parseSettingValue and settingsQuery stay real; the reads and writes go to the fake.
 */
export async function settingsModuleMock(real: () => Promise<typeof import("../../services/settings")>) {
  const actual = await real();
  type Scope = { userId?: string; organisationId?: string };
  return {
    ...actual,
    settingsList: fakeSettings.settingsList,
    settingsUpsert: fakeSettings.settingsUpsert,
    getSetting: async (key: string, scope: Scope = {}, fallback: unknown = null, strict = false) => {
      const [doc] = await fakeSettings.settingsList({ ...scope, settingKey: key, limit: 1 }, strict);
      return doc ? actual.parseSettingValue(doc, fallback) : fallback;
    },
    setSetting: async (key: string, value: unknown, scope: Scope = {}) => {
      if (!scope.userId && !scope.organisationId) throw new Error("A user or organisation id is required");
      await fakeSettings.settingsUpsert({ ...scope, settingKey: key, settingValue: value });
    },
  };
}
