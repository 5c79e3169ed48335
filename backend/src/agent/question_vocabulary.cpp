// The words the question reader knows without the data: question and filler words, and the
// words its steps act on (aggregations, periods, comparisons). Anything else in a question must
// match a column, a value or a source, or it is reported as not understood.
#include "agent/question_filters.hpp"

namespace velmora::agent {

// Holds one fixed set of words and hands out a reference to it. The set is built on the first call
// and lives until the program ends, so callers can keep the reference and lookups cost no copying.
// Lookups are exact: entries have to be in small letters and free of spaces and apostrophes, the
// form words_of gives its words, and inflected forms such as "order" and "orders" stand side by
// side. Repeated entries collapse in the set and do no harm. Adding a word only makes it known;
// the rules that act on words, such as those in asks_trend, keep lists of their own.
const Words& vocabulary() {
  // clang-format off
  static const Words w = {
    "what", "which", "who", "whom", "whose", "when", "where", "why", "how", "is", "are", "was", "were", "be", "been",
    "being", "do", "does", "did", "done", "have", "has", "had", "the", "a", "an", "of", "in", "on", "at", "for", "to",
    "from", "by", "with", "and", "or", "our", "my", "we", "us", "i", "me", "you", "your", "it", "its", "this", "that",
    "these", "those", "there", "their", "they", "them", "all", "any", "each", "every", "per", "across", "over", "under",
    "into", "out", "up", "down", "about", "as", "than", "then", "so", "can", "could", "would", "should", "will",
    "shall", "may", "might", "must", "please", "show", "tell", "give", "list", "find", "get", "see", "let", "know",
    "want", "like", "need", "look", "make", "made", "much", "many", "some", "more", "less", "most", "least", "very",
    "just", "also", "only", "still", "same", "other", "others", "overall", "whole", "entire", "value", "values",
    "figure", "figures", "number", "numbers", "amount", "data", "dataset", "table", "file", "sheet", "source",
    "sources", "record", "records", "row", "rows", "entry", "entries", "line", "lines", "order", "orders",
    "transaction", "transactions", "came", "come", "comes", "coming", "sold", "sell", "sells", "selling", "bought",
    "buy", "made", "earn", "earned", "generate", "generated", "bring", "brought", "spent", "spend", "happen",
    "happened", "go", "went", "goes", "did", "doing", "perform", "performed", "performance", "result", "results",
    "currently", "now", "today", "far", "so", "ever", "time", "times", "period", "periods", "together", "both",
    "versus", "vs", "against", "compared", "compare", "comparison", "side", "between", "combined", "half", "halves", "placed", "received", "aov", "rate", "rates", "ctr", "cvr", "cpc", "cpa", "roas", "clickthrough", "contribute", "contributes", "contribution", "improved", "improving", "fastest", "slowest", "worsen", "worsened", "declining", "increasing", "decreasing", "rising", "falling", "longer", "shorter", "busiest", "quietest", "fraction", "excluding", "exclude", "except",
    "without", "not", "no", "only", "including", "include", "above", "below", "greater", "larger", "bigger", "smaller",
    "fewer", "fewest", "at", "exceeding", "exceed", "through", "until", "till", "since", "during", "within", "among", "breakdown",
    "break", "split", "group", "grouped", "rank", "ranking", "ranked", "top", "bottom", "best", "worst", "highest",
    "lowest", "largest", "smallest", "biggest", "leading", "weakest", "strongest", "greatest", "total", "totals", "sum",
    "average", "avg", "mean", "typical", "median", "middle", "percentile", "min", "minimum", "max", "maximum", "count",
    "counts", "counted", "distinct", "unique", "different", "difference", "differences", "gap", "share", "proportion", "percent", "percentage", "ratio",
    "growth", "grow", "grew", "growing", "trend", "trends", "change", "changed", "changes", "rise", "rose", "fall",
    "fell", "drop", "dropped", "increase", "increased", "decrease", "decreased", "develop", "developed", "evolve",
    "evolution", "recent", "recently", "lately", "monthly", "weekly", "daily", "quarterly", "yearly", "annual",
    "annually", "day", "days", "week", "weeks", "month", "months", "quarter", "quarters", "year", "years", "last",
    "latest", "previous", "prior", "past", "current", "first", "second", "third", "fourth", "date", "ytd", "summary",
    "summarise", "summarize", "overview", "investigate", "analyse", "analyze", "analysis", "examine", "describe", "profile", "report", "briefing", "highlight", "highlights", "print", "printing", "dump", "output", "display", "repeat", "raw", "attention", "needs", "needing", "focus", "watch", "monitor", "monitoring",
    "concise", "explain", "why", "reason", "reasons", "drove", "drive", "driven", "driver", "drivers", "behind",
    "cause", "caused", "advice", "recommend", "recommendation", "recommendations", "improve", "should", "help",
    "common", "frequent", "often", "popular", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "ten", "th", "st", "nd", "rd", "k", "m", "usd", "eur", "gbp", "dollars", "euros", "create", "build", "prepare",
    "write", "produce", "draft", "quick", "short", "brief", "detailed", "full", "simple", "main", "key", "big", "small",
    "new", "good", "bad", "well", "really", "exactly", "roughly", "around", "approximately", "hi", "hello", "thanks",
    "thank", "ok", "okay", "here", "going", "doing", "able", "possible", "kind", "sort", "type", "way", "ways", "thing",
    "things", "anything", "something", "everything", "information", "info", "details", "detail", "stats", "statistics",
    "numbers", "metric", "metrics", "kpi", "kpis", "business", "company", "workspace", "team", "store", "stores",
    "shop", "shops", "stand", "stands", "out", "notable", "interesting", "important", "happening", "doing", "appear",
    "appears", "appeared", "occur", "occurs", "had", "having", "got", "gets", "take", "took", "bring", "came", "total",
    "grand", "net", "gross", "so", "far", "date", "dates", "term", "terms", "level", "levels", "end", "start", "begin",
    "beginning", "since", "ago", "next", "yesterday", "will", "weather", "weekday", "weekdays", "volume", "longest", "shortest", "never", "range", "quickest", "quickly", "faster", "quicker", "slower", "slowly", "resolve", "resolves", "resolved", "handled", "handle", "handles", "cumulative", "running", "accumulated", "saw", "seen", "yoy", "qoq", "mom", "wow",
  };
  // clang-format on
  return w;
}

}  // namespace velmora::agent
