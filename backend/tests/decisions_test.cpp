// The decision service: which requests pass and which ask, the answers across turns, and whose
// state is whose.
#include "decisions/decisions.hpp"
#include "fixture.hpp"

namespace velmora::testing {
namespace {

using decisions::Attachment;
using decisions::evaluate;

// Exercises the decision service at two levels. The DecisionRules tests call evaluate directly
// with a prior state and a request, and the Decisions tests go through HTTP, where the server also
// keeps state by conversation id. A turn ends either in a decision, which is a question with
// options, or in an execution_request, unless the user declines, which yields neither. An open
// question lives in the state, so each follow-up turn must be given the state left by the turn
// before it, or a conversation id that leads to it.
TEST(DecisionRules, WhatPassesAndWhatAsks) {
  struct Case {
    std::string message;
    std::vector<Attachment> files;
    // True means the first turn must stop with a question instead of an execution request.
    bool asks;
  };
  // Many rows come in near pairs, so a change to the wording rules shows at once: creating a
  // report passes, but the same sentence with "and email it to the board" asks. A file alone asks,
  // while a file with a plain question about it passes.
  const std::vector<Case> cases = {
      {"What were sales last month?", {}, false},
      {"Create a report of last month's sales", {}, false},  // a new report changes nothing that exists
      {"Create a report and email it to the board", {}, true},
      {"Create a report and send it to the board", {}, true},
      {"Create a new integration for Sage", {}, true},
      {"Address the complaints in the North region", {}, false},  // "address" is not "add"
      {"Add Jane to the workspace", {}, true},
      {"How do I delete a conversation?", {}, false},  // a question about an action
      {"Please delete the old report", {}, true},
      {"Don't save anything, just compare the regions", {}, false},
      {"Generate a chart of revenue by month", {}, false},
      {"Connect my Sage account", {}, false},  // the integration form is its own safe step
      {"What is in this file?", {{"sales.csv", "spreadsheet"}}, false},
      {"Summarise it without saving", {{"sales.csv", "spreadsheet"}}, false},
      {"", {{"sales.csv", "spreadsheet"}}, true},
      {"Import this as a data source", {{"sales.csv", "spreadsheet"}}, true},
  };
  for (const auto& c : cases) {
    // A null prior state makes each case a first turn, so no row can be read as the answer to an
    // earlier one.
    auto e = evaluate(nullptr, {c.message, "", "agent", c.files});
    EXPECT_EQ(!e.decision.is_null(), c.asks) << c.message;
    // The decision and the state must agree: a question that is returned is also recorded as open,
    // and a pass leaves none behind.
    EXPECT_EQ(e.state["unresolved_questions"].empty(), !c.asks) << c.message;
    if (!c.asks) {
      // ASSERT leaves the whole test, so the first passing message without a request object also
      // ends the remaining cases.
      ASSERT_TRUE(e.execution_request.is_object()) << c.message;
      EXPECT_EQ(e.execution_request["message"], c.message);
      EXPECT_EQ(e.execution_request["files_required"].size(), c.files.size());
    }
  }
}

// Keeps the order in which options are offered, and the callers compare whole vectors, so
// reordering options fails them too. The decision must be an object with "options", since a const
// json lookup does not create missing keys.
std::vector<std::string> option_ids(const nlohmann::json& decision) {
  std::vector<std::string> ids;
  for (const auto& o : decision["options"]) ids.push_back(o["id"]);
  return ids;
}

TEST(DecisionRules, FileOptionsMatchTheRequestAndTheFile) {
  auto import = evaluate(nullptr, {"Import this as a data source", "", "agent", {{"sales.csv", "spreadsheet"}}});
  // The requested use comes first and cancel last. A spreadsheet gets all three uses, the PDF
  // below loses the workspace, and the image is left with the conversation only.
  EXPECT_EQ(option_ids(import.decision),
            (std::vector<std::string>{"usage:workspace", "usage:conversation", "usage:knowledge", "confirm:cancel"}));
  auto kb = evaluate(nullptr, {"Add this to the knowledge base", "", "agent", {{"policy.pdf", "document"}}});
  EXPECT_EQ(option_ids(kb.decision), (std::vector<std::string>{"usage:knowledge", "usage:conversation", "confirm:cancel"}));
  auto image = evaluate(nullptr, {"", "", "agent", {{"logo.png", "image"}}});
  EXPECT_EQ(option_ids(image.decision), (std::vector<std::string>{"usage:conversation", "confirm:cancel"}));
}

TEST(DecisionRules, AnswersInWords) {
  auto asked = evaluate(nullptr, {"", "", "agent", {{"sales.csv", "spreadsheet"}}});
  // No file is attached here or in the next answer: the file from the first turn is held in the
  // state.
  auto unclear = evaluate(asked.state, {"", "banana", "agent", {}});
  ASSERT_FALSE(unclear.decision.is_null());  // asks again rather than guess
  EXPECT_EQ(unclear.state["approval_state"], "pending");
  // Continues from the unclear turn rather than the first one, which proves that an unreadable
  // answer keeps the question and its file open.
  auto only_here = evaluate(unclear.state, {"", "just use it in this conversation", "agent", {}});
  ASSERT_TRUE(only_here.execution_request.is_object());
  EXPECT_EQ(only_here.state["selected_options"]["usage"], "conversation");
  // Use in the conversation adds no context, and the value must be an empty array, not null.
  EXPECT_EQ(only_here.execution_request["contexts"], nlohmann::json::array());
  // Typed in the composer while the question is open, with the held file described again.
  auto typed = evaluate(asked.state, {"no thanks", "", "agent", {{"sales.csv", "spreadsheet"}}});
  // The words came in as a message, not as an answer, yet they settle the open question instead of
  // starting a new request. Starting again from asked.state works because the other branch left
  // that value unchanged.
  EXPECT_EQ(typed.state["approval_state"], "denied");
  EXPECT_TRUE(typed.execution_request.is_null());
}

class Decisions : public BackendTest {
 protected:
  json evaluate_http(const TestUser& u, json request) {
    auto r = post("/api/conversation/evaluate", request, jwt_headers(u));
    // EXPECT is used because ASSERT returns without a value, which does not compile in a helper
    // that returns json.
    EXPECT_EQ(r->status, 200) << r->body;
    return body(r);
  }
  // Gives null when this user has nothing stored under the id, which the isolation test below
  // relies on.
  json state_of(const TestUser& u, const std::string& id) {
    auto r = get("/api/conversation/state/" + id, jwt_headers(u));
    EXPECT_EQ(r->status, 200) << r->body;
    return body(r)["state"];
  }
};

TEST_F(Decisions, StateMachineAcrossTurns) {
  auto u = signup("ann@example.com");
  onboard(u, "Acme");
  json files = json::array({{{"name", "sales.csv"}, {"kind", "spreadsheet"}, {"rowCount", 10}}});
  auto asked = evaluate_http(u, {{"message", "Import this as a data source"}, {"conversationId", "c1"}, {"attachments", files}});
  ASSERT_TRUE(asked.contains("decision"));
  EXPECT_FALSE(asked.contains("execution_request"));
  EXPECT_EQ(state_of(u, "c1")["unresolved_questions"].size(), 1u);

  // The answer is read against the stored state, whatever the client carries.
  auto chosen = evaluate_http(
      u, {{"message", ""}, {"option", "usage:workspace"}, {"conversationId", "c1"}, {"attachments", files}, {"state", {}}});
  ASSERT_FALSE(chosen.contains("decision"));
  // The option id "usage:workspace" is split in the state: "usage" becomes the key and "workspace"
  // the selected value.
  EXPECT_EQ(chosen["state"]["approval_state"], "approved");
  EXPECT_EQ(chosen["state"]["selected_options"]["usage"], "workspace");
  EXPECT_EQ(chosen["execution_request"]["files_required"], json::array({"sales.csv"}));
  EXPECT_EQ(chosen["execution_request"]["contexts"], json::array({"organisational"}));
  // This turn's message was empty and the first one never named the file, so the request text must
  // be built from the stored question and its attachment.
  EXPECT_NE(chosen["execution_request"]["message"].get<std::string>().find("sales.csv"), std::string::npos);

  auto put =
      client()->Put("/api/conversation/state/c1", jwt_headers(u), R"({"execution_status":"completed"})", "application/json");
  ASSERT_EQ(put->status, 200) << put->body;
  EXPECT_EQ(state_of(u, "c1")["execution_status"], "completed");
  // Two evaluate calls make two turns; the PUT of the execution status and the reads of the state
  // do not count.
  EXPECT_EQ(state_of(u, "c1")["turns"], 2);

  // A new request in the same conversation, then cancelled.
  auto create = evaluate_http(u, {{"message", "Delete last month's sales rows"}, {"conversationId", "c1"}});
  // Cancel stays the last option for a plain confirmation too, as it does for files.
  EXPECT_EQ(create["decision"]["options"].back()["id"], "confirm:cancel");
  auto cancel = evaluate_http(u, {{"message", ""}, {"option", "confirm:cancel"}, {"conversationId", "c1"}});
  EXPECT_EQ(cancel["state"]["approval_state"], "denied");
  EXPECT_FALSE(cancel.contains("execution_request"));
  // A refusal closes the question just as an approval does, so the next message is not taken for
  // an answer.
  EXPECT_TRUE(state_of(u, "c1")["unresolved_questions"].empty());

  // The status is checked against known values, and an unknown word is refused with 400.
  auto bad =
      client()->Put("/api/conversation/state/c1", jwt_headers(u), R"({"execution_status":"exploded"})", "application/json");
  EXPECT_EQ(bad->status, 400);
}

TEST_F(Decisions, NewConversationCarriesItsStateAndOthersSeeNothing) {
  auto ann = signup("ann@example.com");
  onboard(ann, "Acme");
  auto bob = signup("bob@example.com");
  onboard(bob, "Bobco");
  // Without a conversation id nothing is stored; the client hands the state back.
  auto asked = evaluate_http(ann, {{"message", "Send the weekly summary to the team"}});
  ASSERT_TRUE(asked.contains("decision"));
  // The answer carries no text and no conversation id, so the returned state is the only source of
  // the original message expected below.
  auto go = evaluate_http(ann, {{"message", ""}, {"option", "confirm:proceed"}, {"state", asked["state"]}});
  EXPECT_EQ(go["execution_request"]["message"], "Send the weekly summary to the team");

  evaluate_http(ann, {{"message", "Delete the old report"}, {"conversationId", "shared-id"}});
  EXPECT_FALSE(state_of(ann, "shared-id").is_null());
  // State is looked up by user as well as by conversation id, so the same id chosen by two users
  // names two separate conversations.
  EXPECT_TRUE(state_of(bob, "shared-id").is_null());
  // Bob's answer to the same id does not touch Ann's pending question.
  evaluate_http(bob, {{"message", ""}, {"option", "confirm:cancel"}, {"conversationId", "shared-id"}});
  EXPECT_EQ(state_of(ann, "shared-id")["approval_state"], "pending");
  // No JWT is sent, so the answer is 401 whether or not the conversation exists.
  EXPECT_EQ(get("/api/conversation/state/x")->status, 401);
}

}  // namespace
}  // namespace velmora::testing
