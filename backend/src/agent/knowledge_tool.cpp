// The analyst's knowledge tool: a question the knowledge documents answer better than the data
// sources is answered from the best-matching passages, quoting them and naming the documents.
#include <algorithm>
#include <set>

#include "agent/question.hpp"
#include "agent/report.hpp"
#include "agent/tools.hpp"
#include "knowledge/knowledge.hpp"

namespace velmora::agent {

namespace {

// Words that point at documents rather than data ("report" and "file" do not: reports and
// files are as often about the data).
const std::set<std::string> kDocumentWords = {"document",  "documents", "doc",       "docs",      "pdf",       "policy",
                                              "policies",  "handbook",  "guide",     "manual",    "knowledge", "contract",
                                              "contracts", "according", "guideline", "guidelines"};

// Prefixes stand in for the stemming FTS5 did: "refunds" finds "refund", "paid" finds "pay".
std::string root(const std::string& w) { return w.substr(0, std::min<std::size_t>(w.size(), 4)); }

std::vector<std::string> content_roots(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& w : knowledge::content_words(text))
    if (w.size() > 1 && std::find(out.begin(), out.end(), root(w)) == out.end()) out.push_back(root(w));
  return out;
}

double coverage(const std::vector<std::string>& asked, const std::string& text) {
  if (asked.empty()) return 0;
  std::set<std::string> have;
  for (const auto& w : words_of(text)) have.insert(root(w));
  std::size_t n = 0;
  for (const auto& a : asked) n += have.count(a);
  return static_cast<double>(n) / static_cast<double>(asked.size());
}

// Does the question name a data source or one of its columns? Then the data answers it.
bool names_data(const TurnInput& in) {
  std::set<std::string> names;
  for (const auto& s : in.sources) {
    for (const auto& w : words_of(s.name)) names.insert(stem(w));
    std::vector<std::string> keys = s.columns;
    if (!s.rows.empty()) {
      json first = json::parse(s.rows.front(), nullptr, false);
      if (first.is_object())
        for (const auto& [key, value] : first.items()) keys.push_back(key);
    }
    for (const auto& key : keys)
      if (!key.starts_with("_"))
        for (const auto& w : words_of(key)) names.insert(stem(w));
  }
  for (const auto& w : words_of(in.question))
    if (w.size() > 2 && names.count(stem(w))) return true;
  return false;
}

bool answers_from_knowledge(const TurnInput& in, const Question& q) {
  // "report" also names a document, but a request to write one is the report writer's.
  if (in.knowledge.empty() || asks_for_report(in.question)) return false;
  auto asked = content_roots(in.question);
  double best = coverage(asked, in.knowledge.front().text);
  bool about_documents = false;
  for (const auto& w : words_of(in.question)) about_documents = about_documents || kDocumentWords.count(w);
  if (about_documents && best > 0) return true;
  if (best < 0.5) return false;
  bool data_question = q.intent != Intent::unknown && q.intent != Intent::no_data && q.intent != Intent::context;
  return !data_question || !names_data(in);
}

// The sentences of a passage that carry most of the question's words, in their own order.
std::string quote(const std::vector<std::string>& asked, const std::string& passage) {
  std::vector<std::string> sentences;
  std::string cur;
  for (std::size_t i = 0; i < passage.size(); ++i) {
    cur += passage[i] == '\n' ? ' ' : passage[i];
    bool end = passage[i] == '\n' || ((passage[i] == '.' || passage[i] == '!' || passage[i] == '?') &&
                                      (i + 1 == passage.size() || passage[i + 1] == ' ' || passage[i + 1] == '\n'));
    if (end) sentences.push_back(cur), cur.clear();
  }
  if (!cur.empty()) sentences.push_back(cur);
  std::vector<std::pair<double, std::size_t>> ranked;
  for (std::size_t i = 0; i < sentences.size(); ++i) ranked.emplace_back(coverage(asked, sentences[i]), i);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::size_t> keep;
  for (const auto& [score, i] : ranked)
    if (keep.size() < 2 && (score > 0 || keep.empty())) keep.push_back(i);
  std::sort(keep.begin(), keep.end());
  std::string out;
  for (auto i : keep) {
    std::string s = sentences[i];
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out += (out.empty() ? "" : " ") + s;
  }
  return out;
}

json answer_from_knowledge(ToolContext& t) {
  auto asked = content_roots(t.in.question);
  const auto& best = t.in.knowledge.front();
  std::string text = "From your knowledge base, **" + best.document + "** says:\n\n> " + quote(asked, best.text);
  std::vector<std::string> used = {best.document};
  json sources = json::array({{{"name", best.document}, {"id", best.document_id}, {"type", "knowledge"}}});
  // A second document joins when it answers nearly as well, so the user sees both sides.
  for (std::size_t i = 1; i < t.in.knowledge.size() && used.size() < 2; ++i) {
    const auto& p = t.in.knowledge[i];
    if (std::find(used.begin(), used.end(), p.document) != used.end()) continue;
    if (coverage(asked, p.text) < 0.5) continue;
    text += "\n\n**" + p.document + "** adds:\n\n> " + quote(asked, p.text);
    used.push_back(p.document);
    sources.push_back({{"name", p.document}, {"id", p.document_id}, {"type", "knowledge"}});
  }
  t.a.answer = Composed{text, nullptr};
  t.a.extra_sources = sources;
  // The answer rests on the documents alone; no data source is named beside them.
  t.a.source = nullptr;
  t.a.question.also_fitting.clear();
  return {{"documents", used}, {"passages", t.in.knowledge.size()}};
}

}  // namespace

VELMORA_ANALYST_TOOL({"search_knowledge", [](const Question&) { return std::string("Search the knowledge documents"); },
                      answer_from_knowledge, answers_from_knowledge});

}  // namespace velmora::agent
