#pragma once
// The search index: one row per searchable record (a conversation's title, each message, a
// report, an insight, a knowledge document) in `search_docs`, its words in the FTS5 table
// `search_text`. The write paths call a sync after changing a record; each sync reads the
// record back from its own table, so it is the same whether the record was added, changed or
// deleted, and it is what the rebuild runs for every record at once.
#include <string>

#include "store/db.hpp"

namespace velmora::search {

/// The conversation's title and its messages: new exchanges added, removed ones dropped; all of
/// it when the conversation is gone. Safe inside or outside a transaction.
void sync_conversation(store::Conn& conn, const std::string& conversation_id);
void sync_report(store::Conn& conn, const std::string& report_id);
/// Every insight of the organisation (the engine changes many at once).
void sync_insights(store::Conn& conn, const std::string& organisation_id);
void sync_document(store::Conn& conn, const std::string& document_id);

/// Empties the index and fills it again from every stored record. Returns the rows indexed.
long long rebuild(store::Conn& conn);

}  // namespace velmora::search
