// Search over 100,000 messages in 5,000 conversations of one user (the worst case: every
// message is the caller's own, so nothing is filtered out before ranking). Prints the time to
// index them through the write path, the full rebuild, and the p50/p99 of a search (ranking, the
// snippets and where to open each hit), beside the peer figures of the same run: the same writes
// without the index, and the scan the index replaces (LIKE over the stored messages).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "api/chat_store.hpp"
#include "app/app.hpp"
#include "search/index.hpp"
#include "search/search.hpp"
#include "store/db.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

constexpr int kConversations = 5000;
constexpr int kExchangesEach = 10;  // a question and its answer each: 100,000 messages
constexpr int kQueries = 2000;
constexpr int kScanQueries = 50;

struct Random {
  std::uint64_t state = 88172645463325252ull;
  std::uint64_t next() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Business words first (the most common), then made-up words, so the text has a long tail of
// rarer words as real answers do; a few carry accents.
std::vector<std::string> vocabulary() {
  std::vector<std::string> words = {
      "the",      "revenue", "sales",  "of",        "in",        "by",         "region",   "month",   "north",   "south",
      "east",     "west",    "orders", "customers", "growth",    "margin",     "product",  "channel", "online",  "retail",
      "forecast", "budget",  "costs",  "profit",    "quarter",   "week",       "trend",    "drop",    "rise",    "average",
      "total",    "units",   "price",  "discount",  "inventory", "supplier",   "shipping", "returns", "refund",  "invoice",
      "churn",    "segment", "market", "share",     "campaign",  "conversion", "pipeline", "deal",    "renewal", "contract",
      "café",     "crème",   "Zürich", "São",       "Paulo",     "Malmö",      "naïve",    "résumé"};
  const char* syllables[] = {"ka", "lo", "mi", "ne", "tor", "vel", "ra", "sun", "di", "pe", "qua", "zen", "bri", "fo", "ul"};
  Random r;
  while (words.size() < 6000) {
    std::string w;
    int n = 2 + static_cast<int>(r.next() % 3);
    for (int i = 0; i < n; ++i) w += syllables[r.next() % 15];
    words.push_back(w);
  }
  return words;
}

// Zipf's law over the vocabulary: the word of rank k comes with weight 1/k.
struct Zipf {
  std::vector<double> cumulative;
  explicit Zipf(std::size_t n) {
    double sum = 0;
    for (std::size_t k = 1; k <= n; ++k) cumulative.push_back(sum += 1.0 / static_cast<double>(k));
    for (auto& c : cumulative) c /= sum;
  }
  std::size_t draw(Random& r) const {
    return static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), r.unit()) - cumulative.begin());
  }
};

std::string text(const std::vector<std::string>& words, const Zipf& z, Random& r, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) out += (i ? " " : "") + words[z.draw(r)];
  return out + ".";
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::min<double>(static_cast<double>(v.size() - 1), p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/velmora-search-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  velmora::Config config;
  config.data_dir = pattern;
  auto app = velmora::open_app(config);
  auto conn = app->db.lease();
  auto account =
      velmora::accounts::create_account(*conn, config, {"", "bench@example.com", "bench-password-1", "Bench"}, "Bench");
  const std::string user = account.user.id;
  const std::string org = account.workspace ? account.workspace->organisation_id : "";

  auto words = vocabulary();
  Zipf zipf(words.size());
  Random r;
  struct Exchange {
    std::string q, a;
  };
  std::vector<Exchange> exchanges;
  for (int i = 0; i < kConversations * kExchangesEach; ++i)
    exchanges.push_back(
        {text(words, zipf, r, 8 + static_cast<int>(r.next() % 8)), text(words, zipf, r, 30 + static_cast<int>(r.next() % 60))});

  // The write path as a turn takes it: one transaction per exchange, the index kept current.
  auto started = Clock::now();
  for (int c = 0; c < kConversations; ++c) {
    velmora::api::chat::Conversation conv{
        "c" + std::to_string(c), user, org, "Conversation " + std::to_string(c), "chat", "", ""};
    for (int e = 0; e < kExchangesEach; ++e) {
      const auto& x = exchanges[static_cast<std::size_t>(c * kExchangesEach + e)];
      velmora::api::chat::record_exchange(*conn, conv, e == 0, {x.q, x.a});
    }
  }
  double indexed_ms = ms_since(started);

  // Peer: the same rows written the same way into a copy of the tables that has no index.
  conn->exec_script(
      "CREATE TABLE peer_conversations AS SELECT * FROM chat_conversations WHERE 0;"
      "CREATE TABLE peer_exchanges AS SELECT * FROM chat_exchanges WHERE 0;"
      "CREATE INDEX peer_exchanges_conversation ON peer_exchanges(conversation_id, id);");
  started = Clock::now();
  for (int c = 0; c < kConversations; ++c) {
    std::string id = "c" + std::to_string(c);
    for (int e = 0; e < kExchangesEach; ++e) {
      const auto& x = exchanges[static_cast<std::size_t>(c * kExchangesEach + e)];
      velmora::store::Transaction tx(*conn);
      if (e == 0)
        conn->exec("INSERT INTO peer_conversations VALUES (?, ?, ?, ?, 'chat', '', '')", {id, user, org, "Conversation " + id});
      else conn->exec("UPDATE peer_conversations SET updated_at = '' WHERE id = ? AND user_id = ?", {id, user});
      conn->exec(
          "INSERT INTO peer_exchanges (conversation_id, query, answer, sources, mode, created_at) VALUES (?, ?, ?, '[]', 'chat', "
          "'')",
          {id, x.q, x.a});
      tx.commit();
    }
  }
  double plain_ms = ms_since(started);

  started = Clock::now();
  long long rows = velmora::search::rebuild(*conn);
  double rebuild_ms = ms_since(started);

  // Queries as people type them: mostly one or two of the rarer words of their own text (the
  // last one still being typed half the time), some with a common word, some phrases.
  std::vector<std::string> queries;
  auto content_word = [&] { return words[20 + r.next() % (words.size() - 20)]; };
  auto phrase = [&] {
    const std::string& a = exchanges[r.next() % exchanges.size()].a;
    std::size_t at = a.find(' ', r.next() % (a.size() / 2));
    std::size_t end = a.find(' ', a.find(' ', at + 1) + 1);
    return "\"" + a.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1) + "\"";
  };
  for (int i = 0; i < kQueries; ++i) {
    int shape = static_cast<int>(r.next() % 10);
    if (shape < 4) queries.push_back(content_word() + " ");
    else if (shape < 6) queries.push_back(content_word().substr(0, 4));
    else if (shape < 8) queries.push_back(content_word() + " " + content_word() + " ");
    else if (shape < 9) queries.push_back(words[r.next() % 20] + " " + content_word() + " ");
    else queries.push_back(phrase());
  }

  std::vector<double> times;
  std::size_t hits = 0;
  for (const auto& q : queries) {
    auto t = Clock::now();
    auto found = velmora::search::find(*conn, user, {q, {}, 20});
    times.push_back(ms_since(t));
    hits += found.size();
  }
  // The common words alone, the worst a user can type: every message holds them.
  std::vector<double> common;
  for (int i = 0; i < 200; ++i) {
    auto t = Clock::now();
    velmora::search::find(*conn, user, {words[static_cast<std::size_t>(i % 10)] + " ", {}, 20});
    common.push_back(ms_since(t));
  }
  // Peer: what a search without the index does, a scan of every stored message.
  std::vector<double> scans;
  for (int i = 0; i < kScanQueries; ++i) {
    std::string w = content_word();
    auto t = Clock::now();
    conn->all(
        "SELECT COUNT(*) FROM chat_exchanges x JOIN chat_conversations c ON c.id = x.conversation_id WHERE c.user_id = ?"
        " AND (x.query LIKE ? OR x.answer LIKE ?)",
        {user, "%" + w + "%", "%" + w + "%"});
    scans.push_back(ms_since(t));
  }

  auto size = conn->one("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()")->integer(0);
  std::printf(
      "load: %d conversations, %d messages of one user (Zipf over %zu words, 8-15 words a question, 30-89 an answer), "
      "%lld index rows, database %.0f MB\n",
      kConversations, kConversations * kExchangesEach * 2, words.size(), rows, static_cast<double>(size) / 1e6);
  std::printf("%-44s %10s %18s\n", "indexing", "ms", "peer: no index ms");
  std::printf("%-44s %10.0f %18.0f\n", "50,000 exchanges written through the turn path", indexed_ms, plain_ms);
  std::printf("%-44s %10.0f %18s\n", "rebuild of the whole index", rebuild_ms, "-");
  std::printf("%-44s %8s %8s %8s %22s\n", "search (ranked, 20 hits with snippets)", "p50 ms", "p99 ms", "max ms",
              "peer: LIKE scan p50 ms");
  std::printf("%-44s %8.2f %8.2f %8.2f %22.2f\n", ("typed queries (" + std::to_string(kQueries) + ")").c_str(),
              percentile(times, 0.5), percentile(times, 0.99), percentile(times, 1.0), percentile(scans, 0.5));
  std::printf("%-44s %8.2f %8.2f %8.2f\n", "one of the ten commonest words alone (200)", percentile(common, 0.5),
              percentile(common, 0.99), percentile(common, 1.0));
  std::printf("hits per typed query: %.1f on average\n", static_cast<double>(hits) / kQueries);
  std::vector<std::size_t> order(times.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
  std::printf("slowest typed queries:");
  for (std::size_t i = 0; i < 5; ++i) std::printf(" [%s] %.1f ms;", queries[order[i]].c_str(), times[order[i]]);
  std::printf("\n");
  bool met = percentile(times, 0.99) < 20.0;
  std::printf("target: search p99 under 20 ms over 100,000 messages: %s (%.2f ms)\n", met ? "met" : "missed",
              percentile(times, 0.99));
  if (std::getenv("VELMORA_BENCH_KEEP")) std::printf("kept: %s\n", pattern);
  else std::filesystem::remove_all(pattern);
  return met ? 0 : 2;
}
