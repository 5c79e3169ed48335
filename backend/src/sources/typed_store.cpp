// The typed tables of the stored rows: the write log the documents table's triggers fill, and
// applying it.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "sources/typed.hpp"
#include "store/migrations.hpp"

// Each write to a record appends its id to typed_changes, without saying what kind of write it
// was, because apply looks the record up again. An update logs the old id, and the new id as well
// when the id changed or the record moved into the collection: renaming A to B logs both, so A's
// rows go and B's appear. In typed_sources a NULL in stats marks a source still to be counted. The
// closing INSERT queues the records already stored, so the first refresh builds their tables.
VELMORA_MIGRATION("typed", 1, R"sql(
CREATE TABLE typed_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, doc_id TEXT NOT NULL);
CREATE TABLE typed_sources (
  id INTEGER PRIMARY KEY,
  organisation_id TEXT NOT NULL,
  integration_id TEXT NOT NULL,
  endpoint_id TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  stats TEXT,
  docs INTEGER NOT NULL DEFAULT 0,
  rows INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  first_seq INTEGER NOT NULL DEFAULT 0,
  source_type TEXT NOT NULL DEFAULT '',
  data_type TEXT NOT NULL DEFAULT '',
  UNIQUE (organisation_id, integration_id, endpoint_id)
);
CREATE TABLE typed_columns (source INTEGER NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,
  PRIMARY KEY (source, position));
CREATE TABLE typed_docs (doc_id TEXT PRIMARY KEY, source INTEGER NOT NULL, seq INTEGER NOT NULL,
  is_row INTEGER NOT NULL, total INTEGER, source_type TEXT NOT NULL, data_type TEXT NOT NULL);
CREATE INDEX typed_docs_source ON typed_docs (source, seq);
CREATE TRIGGER typed_log_insert AFTER INSERT ON documents WHEN NEW.collection = 'integration_data'
BEGIN INSERT INTO typed_changes (doc_id) VALUES (NEW.id); END;
CREATE TRIGGER typed_log_update_old AFTER UPDATE ON documents WHEN OLD.collection = 'integration_data'
BEGIN INSERT INTO typed_changes (doc_id) VALUES (OLD.id); END;
CREATE TRIGGER typed_log_update_new AFTER UPDATE ON documents WHEN NEW.collection = 'integration_data'
  AND NOT (OLD.collection = 'integration_data' AND OLD.id = NEW.id)
BEGIN INSERT INTO typed_changes (doc_id) VALUES (NEW.id); END;
CREATE TRIGGER typed_log_delete AFTER DELETE ON documents WHEN OLD.collection = 'integration_data'
BEGIN INSERT INTO typed_changes (doc_id) VALUES (OLD.id); END;
INSERT INTO typed_changes (doc_id) SELECT id FROM documents WHERE collection = 'integration_data' ORDER BY seq;
)sql");

namespace velmora::sources {

using nlohmann::json;
using nlohmann::ordered_json;

// Source 7 gives typed_rows_7. A table name cannot be bound as a parameter, so it is built from an
// integer and joined into the SQL text.
std::string typed_table(std::int64_t source_id) {
  std::string name = "typed_rows_";
  name += std::to_string(source_id);
  return name;
}

namespace {

// Log entries taken per transaction in refresh, which bounds how long one batch holds the write
// lock.
constexpr int kBatch = 2000;

// A missing or null member gives an empty string, and anything but a string gives its JSON text,
// so the ids 12 and "12" name the same source.
std::string member_text(const ordered_json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The order matters: a name's index in this vector is its position, from which typed_names derives
// the SQL column names.
std::vector<std::string> stored_columns(store::Conn& conn, std::int64_t source) {
  std::vector<std::string> out;
  for (const auto& r : conn.all("SELECT name FROM typed_columns WHERE source = ? ORDER BY position", {source}))
    out.push_back(r.text(0));
  return out;
}

// Applies a run of changed records inside the caller's transaction. Call finish after the last
// apply and before the commit, or columns added on the way stay unrecorded in typed_columns and
// the touched sources are not counted again.
class Batch {
 public:
  explicit Batch(store::Conn& conn) : conn_(conn) {}

  // Removes what the record left behind, then adds it again from its present state, so inserts,
  // updates and deletes share one path. For a deleted record the lookup finds nothing and the work
  // ends after the removal.
  void apply(const std::string& doc_id) {
    // The old source comes from typed_docs, not from the new data, because the write may have
    // moved the record. A move from source 3 to source 5 marks both as touched.
    if (auto old = conn_.one("SELECT source FROM typed_docs WHERE doc_id = ?", {doc_id})) {
      conn_.exec("DELETE FROM " + typed_table(old->integer(0)) + " WHERE doc = ?", {doc_id});
      conn_.exec("DELETE FROM typed_docs WHERE doc_id = ?", {doc_id});
      touched_.insert(old->integer(0));
    }
    auto doc = conn_.one(
        "SELECT organisation_id, seq, data FROM documents WHERE collection = 'integration_data' AND id = ? AND json_valid(data)",
        {doc_id});
    if (!doc) return;
    // With exceptions off, a failed parse yields a discarded value, which is_object turns away.
    auto data = ordered_json::parse(doc->text(2), nullptr, false);
    if (!data.is_object()) return;
    std::string integration = member_text(data, "integration_id");
    auto raw = data.find("raw_data");
    if (integration.empty() || raw == data.end() || raw->is_null()) return;
    // The source is settled before raw_data is looked at, so a record whose raw_data is no object
    // still gets its source and a typed_docs entry with is_row 0. It counts in docs but not in
    // rows.
    std::int64_t source = source_for(doc->text(0), integration, member_text(data, "endpoint_id"));
    // raw_data may be a nested object or a string holding JSON; both end up in parsed.
    ordered_json parsed = raw->is_string() ? ordered_json::parse(raw->get<std::string>(), nullptr, false) : *raw;
    bool is_row = false;
    std::optional<long long> total;
    if (parsed.is_object()) {
      // The summary record of a truncated import tells how many rows the file had.
      if (member_text(data, "record_key").find("_summary_") != std::string::npos && parsed.contains("totalRows")) {
        // A summary record adds no row: with totalRows 50000 it sets total to 50000 and leaves
        // is_row false. A total that is not a number stays NULL.
        if (parsed["totalRows"].is_number()) total = parsed["totalRows"].get<long long>();
      } else {
        if (parsed.contains("_totalRows") && parsed["_totalRows"].is_number()) total = parsed["_totalRows"].get<long long>();
        // The record's seq becomes the row's ord, so a record that is written again keeps its
        // place as long as its seq stays the same.
        writer(source).add(doc->integer(1), doc_id, parsed);
        is_row = true;
      }
    }
    // This entry lets the next apply for the same record find the table that holds its row.
    conn_.exec("INSERT INTO typed_docs (doc_id, source, seq, is_row, total, source_type, data_type) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {doc_id, static_cast<long long>(source), static_cast<long long>(doc->integer(1)), is_row, total,
                member_text(data, "source_type"), member_text(data, "data_type")});
    touched_.insert(source);
  }

  // Stores the columns the writers added during the batch. A writer opened with 3 known columns
  // that now has 5 gets entries for positions 3 and 4.
  void finish() {
    for (auto& [source, w] : writers_) {
      const auto& names = w.writer->columns();
      for (std::size_t i = w.known; i < names.size(); ++i)
        conn_.exec("INSERT INTO typed_columns (source, position, name) VALUES (?, ?, ?)",
                   {static_cast<long long>(source), static_cast<long long>(i), names[i]});
    }
    // Clearing stats queues the source for count_changed, and the raised version makes keep_counts
    // drop a count that began before this batch.
    for (auto source : touched_)
      conn_.exec("UPDATE typed_sources SET version = version + 1, stats = NULL WHERE id = ?", {static_cast<long long>(source)});
  }

 private:
  struct Open {
    // How many columns typed_columns held when the writer was opened; names from this index on are
    // new.
    std::size_t known = 0;
    std::unique_ptr<TypedWriter> writer;
  };

  // Finds or creates the source of this triple, with ids_ sparing repeated lookups within the
  // batch. The shift by 2 keeps the random start within 2^61 either way, so abs cannot overflow
  // and there is ample room for later increments.
  std::int64_t source_for(const std::string& org, const std::string& integration, const std::string& endpoint) {
    const std::string key = org + '\n' + integration + '\n' + endpoint;
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
    std::int64_t id = 0;
    if (auto r = conn_.one("SELECT id FROM typed_sources WHERE organisation_id = ? AND integration_id = ? AND endpoint_id = ?",
                           {org, integration, endpoint}))
      id = r->integer(0);
    else {
      // A source's versions start at random: readers cache its columns by file, id and version,
      // and a database made anew at the same path must not meet an old entry.
      conn_.exec(
          "INSERT INTO typed_sources (organisation_id, integration_id, endpoint_id, version)"
          " VALUES (?, ?, ?, abs(random() >> 2))",
          {org, integration, endpoint});
      // Read straight after the INSERT, before create runs further statements on the connection.
      id = conn_.last_insert_rowid();
      TypedWriter::create(conn_, typed_table(id));
    }
    return ids_[key] = id;
  }

  // One writer per source serves the whole batch. Columns added for an earlier record reach
  // typed_columns only in finish, so a second writer opened midway would start from an outdated
  // list.
  TypedWriter& writer(std::int64_t source) {
    auto& w = writers_[source];
    if (!w.writer) {
      auto columns = stored_columns(conn_, source);
      w.known = columns.size();
      w.writer = std::make_unique<TypedWriter>(conn_, typed_table(source), std::move(columns));
    }
    return *w.writer;
  }

  store::Conn& conn_;
  std::map<std::string, std::int64_t> ids_;
  std::map<std::int64_t, Open> writers_;
  // A set, so a source's version rises once per batch however many of its records changed.
  std::set<std::int64_t> touched_;
};

/// Ends a read transaction however the block is left.
struct ReadSnapshot {
  store::Conn& conn;
  // A plain BEGIN takes no write lock; the snapshot is fixed by the first SELECT that follows.
  explicit ReadSnapshot(store::Conn& c) : conn(c) { conn.exec("BEGIN"); }
  ~ReadSnapshot() {
    try {
      conn.exec("COMMIT");
    } catch (...) {
    }
  }
};

// The counts of one source, written only if no write came in since they were counted.
void keep_counts(store::Conn& conn, long long id, long long version, const json& stats, const store::Row& counts,
                 const std::optional<store::Row>& first) {
  // If a batch raised the version from 41 to 42 meanwhile, the WHERE matches no row, stats stays
  // NULL and a later refresh counts again. Without records, first is empty and both types become
  // empty strings.
  conn.exec(
      "UPDATE typed_sources SET stats = ?, docs = ?, rows = ?, total = ?, first_seq = ?, source_type = ?, data_type = ?"
      " WHERE id = ? AND version = ?",
      {stats.dump(), counts.integer(0), counts.integer(1), counts.integer(2), counts.integer(3),
       first ? first->text(0) : std::string(), first ? first->text(1) : std::string(), id, version});
  // Date columns get an index, so a question about one period reads that period's rows only.
  auto columns = stored_columns(conn, id);
  // A column counts as a date column when at least nine tenths of its filled cells are days. With
  // 200 filled cells, 180 days pass (1800 < 1800 is false) and 179 do not (1790 < 1800).
  for (const auto& f : stats) {
    std::int64_t filled = f["filled"], days = f["days"];
    auto at = std::find(columns.begin(), columns.end(), f["name"].get<std::string>());
    if (filled == 0 || days * 10 < filled * 9 || at == columns.end()) continue;
    auto day = typed_names(static_cast<std::size_t>(at - columns.begin())).day;
    // IF NOT EXISTS makes this a no-op on later counts of the same source.
    conn.exec_script("CREATE INDEX IF NOT EXISTS " + typed_table(id) + "_" + day + " ON " + typed_table(id) + " (" + day + ");");
  }
}

// Counts and field statistics of the sources written to since they were last counted. Counted
// in a read snapshot and kept only if no write came in between, so writers never wait for it.
void count_changed(store::Conn& conn) {
  for (const auto& s : conn.all("SELECT id, version FROM typed_sources WHERE stats IS NULL")) {
    const long long id = s.integer(0), version = s.integer(1);
    json stats;
    std::optional<store::Row> counts, first;
    {
      ReadSnapshot snapshot(conn);
      // Another connection may have applied a batch since the list was read. The source is then
      // skipped here and left to a later count.
      auto now = conn.one("SELECT version FROM typed_sources WHERE id = ?", {id});
      if (!now || now->integer(0) != version) continue;
      // COUNT takes in records without a row, while SUM(is_row) gives the rows. MAX ignores NULL
      // totals, so NULL, 48000 and 50000 give 50000.
      counts = conn.one(
          "SELECT COUNT(*), COALESCE(SUM(is_row), 0), COALESCE(MAX(total), 0), COALESCE(MIN(seq), 0)"
          " FROM typed_docs WHERE source = ?",
          {id});
      first = conn.one("SELECT source_type, data_type FROM typed_docs WHERE source = ? ORDER BY seq LIMIT 1", {id});
      // The condition "1" is true for each row, so the statistics cover the whole table.
      stats = stats_json(field_stats(conn, typed_table(id), stored_columns(conn, id), "1", {}));
    }
    // Only a cache: a reader that cannot write it now counts for itself and leaves it for the next.
    try {
      // Runs after the snapshot has ended: SQLite refuses to turn a read transaction into a write
      // once another connection has committed in between.
      keep_counts(conn, id, version, stats, *counts, first);
    } catch (const store::BusyError&) {
    }
  }
}

}  // namespace

// Works through the log in batches, each in a transaction of its own, then counts the changed
// sources once the write lock is released.
void refresh(store::Conn& conn) {
  // This check takes no write lock, so a reader that finds the log empty does not queue behind
  // writers.
  while (conn.one("SELECT 1 FROM typed_changes LIMIT 1")) {
    store::Transaction tx(conn);
    auto changes = conn.all("SELECT seq, doc_id FROM typed_changes ORDER BY seq LIMIT ?", {kBatch});
    // Another connection may have emptied the log while this one waited for the lock.
    if (changes.empty()) break;
    Batch batch(conn);
    // An id logged several times is applied once, since apply reads its latest state. The entries
    // 10:A, 11:B, 12:A lead to one apply each for A and B, and the DELETE below clears up to 12.
    std::set<std::string> done;
    for (const auto& c : changes)
      if (done.insert(c.text(1)).second) batch.apply(c.text(1));
    batch.finish();
    // Commits together with the rows, so a failure midway keeps the log entries and the work is
    // repeated.
    conn.exec("DELETE FROM typed_changes WHERE seq <= ?", {changes.back().integer(0)});
    tx.commit();
  }
  count_changed(conn);
}

// Sources with no records left keep their line in typed_sources; docs > 0 leaves them out.
std::vector<StoredSource> stored_sources(store::Conn& conn, const std::string& organisation_id) {
  refresh(conn);
  std::vector<StoredSource> out;
  for (const auto& r : conn.all("SELECT id, integration_id, endpoint_id, source_type, data_type, rows, total FROM typed_sources"
                                " WHERE organisation_id = ? AND docs > 0 ORDER BY first_seq, id",
                                {organisation_id})) {
    // Filled by position, so the SELECT list and the members of StoredSource must keep the same
    // order.
    StoredSource s{r.integer(0), r.text(1), r.text(2), r.text(3), r.text(4), r.integer(5), r.integer(6), {}};
    s.columns = stored_columns(conn, s.id);
    out.push_back(std::move(s));
  }
  return out;
}

// The schema name is joined into the SQL text, as an identifier cannot be bound, so it must come
// from the program itself. Nothing is refreshed here: the caller gets the statistics as last
// stored.
json cached_stats(store::Conn& conn, const std::string& schema, std::int64_t source_id) {
  auto r = conn.one("SELECT stats FROM " + schema + ".typed_sources WHERE id = ?", {static_cast<long long>(source_id)});
  if (!r || r->null(0)) return nullptr;
  return json::parse(r->text(0), nullptr, false);
}

}  // namespace velmora::sources
