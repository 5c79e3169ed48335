// POST /api/integrations/test, /sync and /sync-knowledge: real calls to the outside system of
// an integration in the caller's registry. Rows land in "integration_data" of the caller's
// organisation; the knowledge sync writes one document per endpoint to the caller's dataset.
#include <httplib.h>

#include "accounts/memberships.hpp"
#include "admin/admin.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"
#include "integrations/sync.hpp"
#include "knowledge/knowledge.hpp"
#include "secrets/secrets.hpp"
#include "store/documents.hpp"
#include "store/settings.hpp"

namespace velmora::integrations {

namespace {

// What load_target settles for a request: the caller, the organisation that rows and documents are
// written under, and the registry record. Once it has returned, organisation_id is not empty and
// record is an object.
struct Target {
  std::string user_id;
  std::string organisation_id;
  json record;
};

// A missing key, a null and a non-string value all read as an empty string, so callers test for
// empty instead of handling type errors.
std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The registry the way the import reads it: the user's within the organisation, then the user's.
Target load_target(store::Conn& conn, App& app, const std::string& user_id, const json& body) {
  std::string wanted = http::require_string(body, "integrationId");
  std::string org = http::optional_string(body, "organisationId");
  // An organisation named in the body counts only after this membership check. Without one the
  // caller's first organisation is taken, and a caller who has none gets the 403 below.
  if (!org.empty() && !accounts::is_member(conn, user_id, org))
    throw http::forbidden("You do not have access to this organisation.");
  if (org.empty()) org = accounts::first_organisation(conn, user_id);
  if (org.empty())
    throw http::HttpError(403, "Your workspace is not ready yet. Finish onboarding first.", "user_unauthorized", "NO_WORKSPACE");
  // Only a missing or non-array setting moves the search on to the user-wide scope. The break
  // after the inner loop ends it at the first registry found, so an id absent from the
  // organisation's registry gives the 404 without a look at the user-wide one.
  for (const std::string& scope_org : {org, std::string()}) {
    auto value = store::read_setting(conn, {user_id, scope_org}, secrets::kRegistryKey);
    if (!value || !value->is_array()) continue;
    for (const auto& r : secrets::open_registry(app.config.data_dir, *value, true))
      if (r.is_object() && text(r, "id") == wanted) return {user_id, org, r};
    break;
  }
  throw http::not_found("No integration with that id in your registry", "document_not_found");
}

// A missing, empty or non-array list ends the request here. The handlers call this before
// auth_headers, so no token is requested for an integration with nothing to fetch.
json endpoints_of(const Target& t) {
  json list = t.record.value("endpoints", json::array());
  if (!list.is_array() || list.empty()) throw http::bad_request("The integration has no endpoints to call.");
  return list;
}

// SyncError texts are fit to show the user, so the message passes through unchanged; the 502 marks
// the failure as the outside system's.
http::HttpError failed(const SyncError& e) {
  return http::HttpError(502, e.what(), "general_server_error", "INTEGRATION_FAILED");
}

// The headers serve all endpoints of the integration, so a refusal here ends the whole request,
// even in the sync handlers, which otherwise report failures endpoint by endpoint.
std::vector<std::string> auth_headers(const Target& t, const Limits& limits) {
  try {
    return authenticate(t.record, limits);
  } catch (const SyncError& e) {
    throw failed(e);
  }
}

// Replaces the endpoint's earlier rows, so a second fetch does not count every record twice.
std::size_t store_rows(store::Conn& conn, App& app, const Target& t, const json& endpoint, const std::vector<json>& records,
                       const std::string& synced_at) {
  const std::string integration = text(t.record, "id"), endpoint_id = text(endpoint, "id");
  std::string label = text(endpoint, "label").empty() ? text(t.record, "name") : text(endpoint, "label");
  const auto* collection = store::find_collection("integration_data");
  // The delete and the inserts share one transaction, committed after the last insert, so readers
  // do not see the endpoint half replaced. An empty record list still removes the earlier rows.
  store::Transaction tx(conn);
  // Rows are matched by organisation, integration and endpoint id together. Endpoint ids must
  // therefore differ within an integration: two endpoints sharing one would replace each other's
  // rows in the same sync.
  conn.exec(
      "DELETE FROM documents WHERE collection = 'integration_data' AND organisation_id = ?"
      " AND json_extract(data, '$.integration_id') = ? AND json_extract(data, '$.endpoint_id') = ?",
      {t.organisation_id, integration, endpoint_id});
  for (std::size_t i = 0; i < records.size(); ++i) {
    // raw_data holds an object for each row, so a bare record such as 42 is stored as
    // {"value":42}.
    json raw = records[i].is_object() ? records[i] : json{{"value", records[i]}};
    // Keys count from 0 and labels from 1: the first record of endpoint e1 in integration crm gets
    // record_key "crm_e1_0" and a label ending in "Record 1".
    store::insert_document(conn, app.config, *collection, "unique()",
                           {{"integration_id", integration},
                            {"endpoint_id", endpoint_id},
                            {"source_type", text(t.record, "type")},
                            {"data_type", text(endpoint, "dataType")},
                            {"organisation_id", t.organisation_id},
                            {"raw_data", raw.dump()},
                            {"record_key", integration + "_" + endpoint_id + "_" + std::to_string(i)},
                            {"label", label + " - Record " + std::to_string(i + 1)},
                            {"synced_at", synced_at}},
                           t.user_id);
  }
  tx.commit();
  return records.size();
}

// The limits of outside calls, read per request so the admin command can change them.
Limits limits_of(store::Conn& conn) {
  Limits l;
  for (const auto& r : conn.all("SELECT key, value FROM backend_settings WHERE key LIKE 'integration_%'")) {
    // atol gives 0 for text that does not start with a number; such values and negative ones are
    // skipped, which leaves the default in place.
    long v = std::atol(r.text(1).c_str());
    if (v <= 0) continue;
    // The connect limit never exceeds the total: a timeout of 3000 lowers it from 5000 to 3000,
    // while 20000 leaves it at 5000.
    if (r.text(0) == "integration_timeout_ms") l.timeout_ms = v, l.connect_timeout_ms = std::min(l.connect_timeout_ms, v);
    if (r.text(0) == "integration_max_bytes") l.max_bytes = static_cast<std::size_t>(v);
  }
  return l;
}

// Shortens a UTC offset to "Z": "10:00:00+00:00" becomes "10:00:00Z". A time with another ending
// is returned as it is.
std::string iso_z() {
  std::string now = http::iso_time();
  return now.ends_with("+00:00") ? now.substr(0, now.size() - 6) + "Z" : now;
}

}  // namespace

void mount(httplib::Server& server, App& app) {
  server.Post("/api/integrations/test", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    Limits limits;
    // The lambda keeps the connection's life short: it goes out of scope before the first outside
    // call, so a slow system does not tie it up. The other two handlers do the same.
    Target t = [&] {
      auto conn = app.db.lease();
      limits = limits_of(*conn);
      return load_target(*conn, app, who.user_id, body);
    }();
    json endpoints = endpoints_of(t);
    auto auth = auth_headers(t, limits);
    json results = json::array();
    for (const auto& e : endpoints) {
      try {
        // Only the first page is fetched and nothing is stored, so "rows" is the size of that
        // page, not of the whole source.
        auto f = fetch_endpoint(e, auth, true, limits);
        std::string name = text(e, "label").empty() ? text(e, "id") : text(e, "label");
        results.push_back({{"endpoint", name}, {"rows", f.records.size()}, {"elapsedMs", static_cast<long>(f.elapsed_ms)}});
      } catch (const SyncError& err) {
        // The first endpoint that fails fails the whole test; results gathered before it are not
        // sent.
        throw failed(err);
      }
    }
    http::send_json(res, {{"results", results}});
  });

  server.Post("/api/integrations/sync", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    Limits limits;
    Target t = [&] {
      auto conn = app.db.lease();
      limits = limits_of(*conn);
      return load_target(*conn, app, who.user_id, body);
    }();
    json endpoints = endpoints_of(t);
    auto auth = auth_headers(t, limits);
    // Taken once, before the loop, so the rows of all endpoints in this sync carry the same stamp
    // as the response.
    const std::string synced_at = iso_z();
    json results = json::array();
    std::size_t stored = 0;
    for (const auto& e : endpoints) {
      // Starts out as a failure and is turned into a success only after the rows are committed, so
      // a SyncError just has to add its text. The loop then goes on to the next endpoint.
      json result = {{"endpointId", text(e, "id")}, {"ok", false}, {"stored", 0}};
      try {
        auto f = fetch_endpoint(e, auth, false, limits);
        // Leased after the fetch has finished, and released at the end of this endpoint's turn.
        auto conn = app.db.lease();
        std::size_t n = store_rows(*conn, app, t, e, f.records, synced_at);
        stored += n;
        result["ok"] = true;
        result["stored"] = n;
        if (f.truncated)
          result["note"] = "Stopped at " + std::to_string(kMaxRecords) + " records or " + std::to_string(kMaxPages) + " pages.";
      } catch (const SyncError& err) {
        result["error"] = err.what();
      }
      results.push_back(result);
    }
    http::send_json(res, {{"results", results}, {"syncedAt", synced_at}, {"stored", stored}});
  });

  server.Post("/api/integrations/sync-knowledge", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    std::string dataset;
    Limits limits;
    Target t = [&] {
      auto conn = app.db.lease();
      limits = limits_of(*conn);
      dataset = knowledge::first_dataset(*conn, who.user_id);
      return load_target(*conn, app, who.user_id, body);
    }();
    if (dataset.empty()) throw http::bad_request("No knowledge dataset is configured for this account.");
    json endpoints = endpoints_of(t);
    auto auth = auth_headers(t, limits);
    // These count records, not documents. With 10 records of which 2 have no text, total grows by
    // 10 and failed_records by 2; created grows by 8 if the document is added, otherwise those 8
    // count as failed too.
    std::size_t created = 0, failed_records = 0, total = 0;
    json errors = json::array();
    for (const auto& e : endpoints) {
      Fetched f;
      try {
        f = fetch_endpoint(e, auth, false, limits);
      } catch (const SyncError& err) {
        errors.push_back(err.what());
        continue;
      }
      std::string label = text(e, "label").empty() ? text(e, "id") : text(e, "label");
      // The name is also how the next sync finds this document to replace it, so it must come out
      // the same from one sync to the next.
      std::string name = text(t.record, "name") + " - " + label + ".md";
      std::string doc = "# " + text(t.record, "name") + ": " + label + "\n\n";
      std::size_t usable = 0;
      for (const auto& r : f.records) {
        std::string line = record_text(r);
        total += 1;
        // record_text is empty for an empty object or an empty string.
        if (line.empty()) {
          failed_records += 1;
          continue;
        }
        doc += line + "\n\n";
        usable += 1;
      }
      // Leaving before the delete below keeps the earlier document when a fetch brings no usable
      // text.
      if (usable == 0) continue;
      auto conn = app.db.lease();
      // The endpoint's document from an earlier sync gives way to the fresh one.
      for (const auto& d : knowledge::list_documents(*conn, t.organisation_id, dataset, 1000))
        if (d["name"] == name) knowledge::delete_document(*conn, app, t.organisation_id, dataset, d["id"]);
      try {
        knowledge::add_document(*conn, app, {t.organisation_id, who.user_id, dataset, name, "text/markdown", doc});
        created += usable;
      } catch (const http::HttpError&) {
        failed_records += usable;
      }
    }
    // Errors turn into a 502 only when nothing at all was created; after a partial success they
    // travel in the response's "errors". Empty endpoints without errors still give a normal answer
    // with created 0.
    if (created == 0 && !errors.empty())
      throw http::HttpError(502, errors[0].get<std::string>(), "general_server_error", "INTEGRATION_FAILED");
    http::send_json(res, {{"created", created}, {"failed", failed_records}, {"total", total}, {"errors", errors}});
  });
}

}  // namespace velmora::integrations

VELMORA_ADMIN_COMMAND("integration-limits",
                      "integration-limits TIMEOUT_MS MAX_BYTES  limits of calls to outside systems (15000, 10485760)",
                      [](velmora::admin::Context& ctx) {
                        auto conn = ctx.app.db.lease();
                        // Pairs each setting with the position of its argument. The keys must
                        // match those limits_of compares with, or the stored value has no effect.
                        for (auto [key, i] : {std::pair{"integration_timeout_ms", 0}, std::pair{"integration_max_bytes", 1}}) {
                          const std::string& v = ctx.arg(i, i == 0 ? "TIMEOUT_MS" : "MAX_BYTES");
                          if (std::atol(v.c_str()) <= 0) throw velmora::admin::UsageError("limits are positive numbers");
                          conn->exec(
                              "INSERT INTO backend_settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET"
                              " value = excluded.value",
                              {key, v});
                        }
                        ctx.out << "integration limits set\n";
                        return 0;
                      });
