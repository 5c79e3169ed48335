// The analyst's integration tool: asked to connect an outside system, the agent proposes the
// secure integration form rather than asking for credentials in the conversation; told that a
// configuration was saved, it says how to verify it.
#include <set>

#include "agent/question.hpp"
#include "agent/tools.hpp"

namespace velmora::agent {

namespace {

// One known system: the word that gives it away in a question, the type and grant prefilled in the
// form, and the name shown to the user.
struct System {
  const char* word;
  const char* type;
  const char* grant;
  const char* name;
};

const System kSystems[] = {{"sage", "sage", "password", "Sage"},
                           {"sap", "sap", "client_credentials", "SAP"},
                           {"sheets", "google_sheets", "client_credentials", "Google Sheets"}};
const std::set<std::string> kConnectWords = {"connect", "integrate", "integration", "link", "hook"};
// The order matters: when a question mentions several, propose takes the one listed first here.
const char* const kDataTypes[] = {"orders", "invoices", "customers", "products", "sales", "payments", "inventory", "leads"};

// Matches only at the very start of the message. propose repeats this sentence to cut the name out
// after it, so the two literals must change together.
bool saved_configuration(const std::string& text) { return text.find("I saved the secure configuration for ") == 0; }

bool wants_connection(const TurnInput& in, const Question&) {
  if (saved_configuration(in.question)) return true;
  auto w = words_of(in.question);
  bool connect = false;
  for (const auto& word : w) connect = connect || kConnectWords.count(word);
  // "How many integrations do we have?" asks about them; it does not ask to make one.
  bool counting = !w.empty() && (w[0] == "how" || w[0] == "what" || w[0] == "which") && in.question.back() == '?' &&
                  std::find(w.begin(), w.end(), "connect") == w.end();
  return connect && !counting;
}

// Handles both turns of the exchange: the confirmation that a form was saved, then, failing that,
// the request that needs a new form.
json propose(ToolContext& t) {
  const std::string& q = t.in.question;
  if (saved_configuration(q)) {
    std::string name = q.substr(std::string("I saved the secure configuration for ").size());
    // The name runs to the first full stop followed by a space; if there is none, the rest of the
    // message is taken.
    name = name.substr(0, name.find(". "));
    t.a.answer = Composed{
        "Good, **" + name +
            "** is saved in your workspace settings; I have not seen its credentials and won't need them here.\n\n"
            "To verify it safely, open **Integrations** and press **Test** on " +
            name +
            ": Velmora fetches a token and a sample from each endpoint without storing anything. When the test passes, press "
            "**Fetch** to store the records, then ask me about them here.",
        nullptr};
    // The reply rests on no data source, so neither the chosen one nor the other fitting ones are
    // kept beside it.
    t.a.source = nullptr;
    t.a.question.also_fitting.clear();
    return {{"verified", false}, {"integration", name}};
  }
  auto w = words_of(q);
  const System* system = nullptr;
  // The loop does not stop at a match, so the last system in the table wins: a question naming
  // both sap and sheets proposes Google Sheets.
  for (const auto& s : kSystems)
    if (std::find(w.begin(), w.end(), s.word) != w.end()) system = &s;
  std::string data_type;
  // Each data type is looked for as listed and in its stemmed form, and the empty check keeps the
  // first hit.
  for (const char* d : kDataTypes)
    if (data_type.empty() && (std::find(w.begin(), w.end(), d) != w.end() || std::find(w.begin(), w.end(), stem(d)) != w.end()))
      data_type = d;
  // Capitalises the first letter, "orders" to "Orders"; the empty case is split off because there
  // is no first letter to read.
  std::string label =
      data_type.empty() ? "" : std::string(1, static_cast<char>(std::toupper(data_type[0]))) + data_type.substr(1);
  std::string name = system ? system->name : "";
  // Prefill for the form. An unrecognised system becomes "custom" with an empty name, and the URLs
  // and scope stay blank for the user to fill in.
  json integration = {{"name", name},
                      {"type", system ? system->type : "custom"},
                      {"grantType", system ? system->grant : "client_credentials"},
                      {"tokenUrl", ""},
                      {"scope", ""},
                      {"endpointLabel", label},
                      {"dataUrl", ""},
                      {"method", "GET"},
                      {"dataType", data_type},
                      {"responsePath", "data"}};
  std::string what = system ? std::string(system->name) : "your system";
  t.a.interaction = {{"kind", "integration_setup"},
                     {"question", "Let's connect " + what + "."},
                     {"options", json::array()},
                     {"integration", integration}};
  t.a.answer = Composed{"I can connect " + what +
                            " for you. Fill in the secure form below with the endpoint and credentials: they are saved "
                            "straight to your workspace settings and never pass through this conversation. Please don't "
                            "paste passwords, client secrets or API keys into the chat.",
                        nullptr};
  t.a.source = nullptr;
  t.a.question.also_fitting.clear();
  return {{"proposed", integration["type"]}};
}

}  // namespace

// The last argument, wants_connection, is this tool's own test of whether a turn belongs to it.
VELMORA_ANALYST_TOOL({"propose_integration", [](const Question&) { return std::string("Prepare a secure integration setup"); },
                      propose, wants_connection});

}  // namespace velmora::agent
