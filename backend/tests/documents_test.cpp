// Documents of the four collections: create, get, update, list with queries, and who may see
// or change what.
#include "fixture.hpp"

namespace velmora::testing {
namespace {

// Drives the document endpoints over HTTP with the session headers of one or more users. Each test
// signs users up and onboards them, which creates an organisation and an owner membership, and
// access to that organisation's rows follows from the membership. The helpers build the query
// parameters and the rows, and the tests then check both the status and what was really stored.
// Refusals come in two forms: a document the caller may not see answers 404, while a write the
// caller may not make answers 401.
class Documents : public BackendTest {
 protected:
  httplib::Result list(const TestUser& u, const std::string& collection, const std::vector<json>& queries) {
    httplib::Params params;
    // Each query is a JSON text under its own indexed key, so two queries travel as queries[0] and
    // queries[1].
    for (std::size_t i = 0; i < queries.size(); ++i) params.emplace("queries[" + std::to_string(i) + "]", queries[i].dump());
    return client()->Get(documents_path(collection), params, session_headers(u));
  }
  httplib::Result add_row(const TestUser& u, const std::string& org, json data) {
    // Replaces any organisation_id already in data; data is a copy, so the caller's value stays as
    // it was.
    data["organisation_id"] = org;
    // With "unique()" the server picks the id, so repeated calls do not collide.
    return post(documents_path("integration_data"), {{"documentId", "unique()"}, {"data", data}}, session_headers(u));
  }
  // The values must be an array on the wire, so a single value is wrapped: eq("n", 3) sends [3],
  // while a list passes unchanged.
  static json eq(const std::string& attr, json values) {
    return {{"method", "equal"}, {"attribute", attr}, {"values", values.is_array() ? values : json::array({values})}};
  }
};

TEST_F(Documents, CreateGetUpdateKeepSystemFields) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  auto got = get(documents_path("organisations") + "/" + org, session_headers(u));
  ASSERT_EQ(got->status, 200);
  auto doc = body(got);
  EXPECT_EQ(doc["$id"], org);
  EXPECT_EQ(doc["name"], "Acme");
  EXPECT_EQ(doc["$collectionId"], "organisations");
  EXPECT_EQ(doc["$databaseId"], app().config.database_id);
  EXPECT_TRUE(doc["$permissions"].is_array());
  // The date takes 10 characters, the T one, the time with milliseconds 12 and the offset 6, which
  // makes 29.
  EXPECT_EQ(doc["$createdAt"].get<std::string>().size(), 29u);  // 2026-01-02T03:04:05.678+00:00

  // Only the name is sent, so the plan set during onboarding shows whether the other fields
  // survive.
  auto renamed = patch(documents_path("organisations") + "/" + org, {{"data", {{"name", "Acme Ltd"}}}}, session_headers(u));
  ASSERT_EQ(renamed->status, 200) << renamed->body;
  EXPECT_EQ(body(renamed)["name"], "Acme Ltd");
  EXPECT_EQ(body(renamed)["plan"], "free");  // update merges, it does not replace
  EXPECT_EQ(body(renamed)["$createdAt"], doc["$createdAt"]);

  // The id is already taken by the caller's own organisation, so this is a conflict and not a
  // question of access.
  auto dup = post(documents_path("organisations"), {{"documentId", org}, {"data", {{"name", "X"}}}}, session_headers(u));
  EXPECT_EQ(dup->status, 409);
  auto missing = get(documents_path("organisations") + "/nope", session_headers(u));
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(body(missing)["type"], "document_not_found");
}

TEST_F(Documents, QueriesEqualLimitOrder) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  // Even n go to "a" and odd n to "b", giving 0, 2, 4 and 1, 3. Rows are added one after another,
  // so n also stands for creation order.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(add_row(u, org, {{"integration_id", i % 2 ? "b" : "a"}, {"n", i}})->status, 201);

  struct Case {
    const char* name;
    std::vector<json> queries;
    // The order counts: without an order query, rows are expected oldest first.
    std::vector<int> expected_n;
    // Counts all matches before the limit is applied: the "list" case returns two rows but a total
    // of 5.
    int total;
  };
  // The "newest first" case must hold even when quick inserts share a millisecond, so the
  // timestamp alone cannot decide the order. The last case puts the order before the filter, so
  // the position of a query in the list must not matter.
  std::vector<Case> cases = {
      {"value", {eq("integration_id", "a")}, {0, 2, 4}, 3},
      {"list", {eq("integration_id", json::array({"a", "b"})), json::parse(R"({"method":"limit","values":[2]})")}, {0, 1}, 5},
      {"number", {eq("n", 3)}, {3}, 1},
      {"newest first",
       {json::parse(R"({"method":"orderDesc","attribute":"$createdAt"})"), json::parse(R"({"method":"limit","values":[3]})")},
       {4, 3, 2},
       5},
      {"by attribute", {json::parse(R"({"method":"orderDesc","attribute":"n"})"), eq("integration_id", "b")}, {3, 1}, 2},
  };
  for (const auto& c : cases) {
    auto r = list(u, "integration_data", c.queries);
    ASSERT_EQ(r->status, 200) << c.name << ": " << r->body;
    std::vector<int> got;
    // The parsed answer needs a name: looping over body(r)["documents"] directly would refer into
    // a temporary that, before C++23, is destroyed before the first pass.
    json answer = body(r);
    for (const auto& d : answer["documents"]) got.push_back(d["n"]);
    EXPECT_EQ(got, c.expected_n) << c.name;
    EXPECT_EQ(body(r)["total"], c.total) << c.name;
  }

  // A method the endpoint does not support is an error, not a filter that is silently dropped,
  // which would return too many rows.
  auto bad_method = list(u, "integration_data", {json::parse(R"({"method":"search","attribute":"n","values":["x"]})")});
  EXPECT_EQ(bad_method->status, 400);
  // An attribute name with quotes and spaces is refused as a bad request instead of reaching the
  // query.
  auto bad_attr = list(u, "integration_data", {eq("n') OR 1=1 --", "x")});
  EXPECT_EQ(bad_attr->status, 400);
}

TEST_F(Documents, UsersSeeOnlyTheirOwn) {
  auto a = signup("ann@example.com");
  auto b = signup("bob@example.com");
  auto org_a = onboard(a, "Acme");
  auto org_b = onboard(b, "Bobco");
  ASSERT_EQ(add_row(a, org_a, {{"v", "a"}})->status, 201);
  // A fixed id is used so that B can ask for this very document by name below.
  ASSERT_EQ(post(documents_path("llm_user_settings"),
                 {{"documentId", "kb1"}, {"data", {{"userId", a.id}, {"datasetId", "d1"}, {"name", "KB"}}}}, session_headers(a))
                ->status,
            201);

  // B asks for A's things by filter and by id: nothing comes back.
  for (const auto& [collection, filter] :
       std::vector<std::pair<std::string, json>>{{"user_organisations", eq("user_id", a.id)},
                                                 {"integration_data", eq("organisation_id", org_a)},
                                                 {"llm_user_settings", eq("userId", a.id)},
                                                 {"organisations", eq("$id", org_a)}}) {
    auto r = list(b, collection, {filter});
    // A filter on someone else's data is a valid query with an empty result, so the status is 200
    // and only the count shows the separation.
    ASSERT_EQ(r->status, 200) << collection;
    EXPECT_EQ(body(r)["documents"].size(), 0u) << collection;
  }
  // The same 404 as for an id that does not exist, so B does not learn that the document is there.
  EXPECT_EQ(get(documents_path("organisations") + "/" + org_a, session_headers(b))->status, 404);
  EXPECT_EQ(get(documents_path("llm_user_settings") + "/kb1", session_headers(b))->status, 404);
  // A change to a document B cannot see also answers 404, unlike the refused creations below.
  EXPECT_EQ(patch(documents_path("llm_user_settings") + "/kb1", {{"data", {{"name", "mine"}}}}, session_headers(b))->status, 404);

  // B cannot write into A's organisation, in A's name, or join A's organisation.
  auto row = add_row(b, org_a, {{"v", "b"}});
  EXPECT_EQ(row->status, 401);
  EXPECT_NE(body(row)["message"].get<std::string>().find("permission"), std::string::npos);
  auto as_a =
      post(documents_path("llm_user_settings"), {{"documentId", "unique()"}, {"data", {{"userId", a.id}}}}, session_headers(b));
  EXPECT_EQ(as_a->status, 401);
  auto join = post(documents_path("user_organisations"),
                   {{"documentId", "unique()"}, {"data", {{"user_id", b.id}, {"organisation_id", org_a}, {"role", "owner"}}}},
                   session_headers(b));
  // Naming oneself as the user is not enough: the organisation already belongs to A, so B cannot
  // add the membership that would open its rows.
  EXPECT_EQ(join->status, 401);
  // Moving one's own row into another organisation is a write there too.
  auto own = add_row(b, org_b, {{"v", "b"}});
  // B may change this row where it is, so the refusal must come from checking the organisation in
  // the new data as well as the current one.
  auto move = patch(documents_path("integration_data") + "/" + body(own)["$id"].get<std::string>(),
                    {{"data", {{"organisation_id", org_a}}}}, session_headers(b));
  EXPECT_EQ(move->status, 401);

  // Read back as A, the single row "a" proves that neither the refused insert nor the refused move
  // left anything behind.
  auto a_rows = list(a, "integration_data", {eq("organisation_id", org_a)});
  ASSERT_EQ(body(a_rows)["documents"].size(), 1u);
  EXPECT_EQ(body(a_rows)["documents"][0]["v"], "a");
  EXPECT_EQ(get(documents_path("organisations"), {})->status, 401);
}

TEST_F(Documents, OnlyAnOwnerRenamesAnOrganisation) {
  auto owner = signup("owner@example.com");
  auto org = onboard(owner, "Acme");
  auto member = signup("member@example.com");
  // A plain member, written straight into the store (the interface has no invitations).
  {
    // The braces end the life of conn before the requests below are sent.
    auto conn = app().db.lease();
    store::insert_document(*conn, app().config, *store::find_collection("user_organisations"), "m1",
                           {{"user_id", member.id}, {"organisation_id", org}, {"role", "member"}}, owner.id);
  }
  // The member can read the organisation, so the 401 that follows is about the role and not about
  // visibility.
  EXPECT_EQ(get(documents_path("organisations") + "/" + org, session_headers(member))->status, 200);
  auto r = patch(documents_path("organisations") + "/" + org, {{"data", {{"name", "Hijacked"}}}}, session_headers(member));
  EXPECT_EQ(r->status, 401);
  EXPECT_NE(body(r)["message"].get<std::string>().find("permission"), std::string::npos);
  // Read again as the owner, because a refusal status alone does not prove that the name was left
  // unchanged.
  EXPECT_EQ(body(get(documents_path("organisations") + "/" + org, session_headers(owner)))["name"], "Acme");
}

TEST_F(Documents, IntegrationDataRateLimit) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  // The command runs while the server is up and must reach it through the shared data directory,
  // without a restart.
  ASSERT_EQ(admin({"rate-limit", "integration_data", "3"}), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(add_row(u, org, {{"n", i}})->status, 201);
  // With a limit of 3, rows 0, 1 and 2 are accepted and the fourth write is the first to be
  // refused.
  auto limited = add_row(u, org, {{"n", 3}});
  EXPECT_EQ(limited->status, 429);
  EXPECT_EQ(body(limited)["code"], 429);
  EXPECT_NE(body(limited)["message"].get<std::string>().find("Rate limit"), std::string::npos);
  // A refused write stores nothing.
  EXPECT_EQ(body(list(u, "integration_data", {}))["total"], 3);
  // Other collections are not limited, and lifting the limit takes effect at once.
  EXPECT_EQ(patch(documents_path("organisations") + "/" + org, {{"data", {{"name", "B"}}}}, session_headers(u))->status, 200);
  // Zero switches the limit off; it does not mean that no writes are allowed, as the 201 below
  // shows.
  ASSERT_EQ(admin({"rate-limit", "integration_data", "0"}), 0);
  EXPECT_EQ(add_row(u, org, {{"n", 4}})->status, 201);
}

}  // namespace
}  // namespace velmora::testing
