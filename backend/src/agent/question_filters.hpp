#pragma once
// Conditions on rows in a question ("in the North", "excluding Wholesale", "over $1,000",
// "North and South"), misspelt names, and the words nothing in the reading used.
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "agent/question.hpp"
#include "agent/question_words.hpp"

namespace velmora::agent {

/// The words of the question split several ways for the reading steps.
struct Reading {
  std::string lower;                 // lower-cased text, misspellings replaced
  Words words;                       // every word and its stem
  std::vector<std::string> ordered;  // the words in order
  std::vector<std::size_t> used;     // positions in `ordered` some step read
  Words source_words;                // stems of the chosen source's name ("ticket")
  std::set<std::string> conditions;  // number columns named only as a condition ("with a discount")
  std::set<std::string> signs;       // number columns a word bounds at zero ("lost money": Profit below 0)
  std::string refusal;               // why the question cannot be read, found while reading conditions
  Words bound_words;                 // words of a condition that name no figure ("units" of "over 5 units", "hires" of Hired)
  std::string flag_rate;             // a yes/no column whose rate is asked ("the cancellation rate")
};

Reading read_words(const std::string& text);

/// Replaces words that are one slip away from exactly one known column or value name (or a word
/// the reader knows) with it; the name corrections are recorded in `q.corrected`.
void correct_spelling(Reading& r, const std::vector<Source>& sources, const std::vector<Profile>& profiles, Question& q);

/// Text value filters (whole words of the value's own column) and number bounds. `group` is
/// the column the question groups by, which a single named value turns into a filter.
void read_filters(Reading& r, const Profile& p, std::string& group, const std::string& measure, Question& q);

/// A text column of two values, yes and no ("Y"/"N", "TRUE"/"FALSE") (question_flags.cpp).
bool is_flag(const Column& c);
/// "returned", "not on time", "the cancellation rate": a yes/no column named by its word is a
/// condition on its yes (or no) value; `group` is cleared when it was that column.
void read_flags(Reading& r, const Profile& p, std::string& group, Question& q);

/// "Orders with a discount", "without a discount": the number column above zero, or zero
/// (question_presence.cpp).
void read_presence(Reading& r, const Profile& p, Question& q);

/// "What share of revenue comes from Online?": the named value's part of the whole, read as its
/// column split with the value leading (true when the question was read so; `counts`: records are
/// what the question counts).
bool read_share(const Reading& r, const Profile& p, bool counts, Question& q);
/// "What percentage of customers ...": the share is of records when what follows "of" names them
/// ("" ) or a text column (its name) (question_share.cpp).
std::optional<std::string> share_of_records(const Reading& r, const Profile& p);

/// "Average revenue per month", "average daily orders": the total over the span's months (days,
/// ...), not the average record of each; true when the question was read so.
bool read_rate(const Reading& r, const std::string& date, bool counts, const Profile& p, Question& q);

/// "Top 2 products in each region": the column after "each" splits the rows (`q.within`) and
/// another column the question names becomes `group`.
void read_within(const Reading& r, const Profile& p, Match& group, Question& q);

/// Whole numbers of the question that no step read (question_numbers.cpp); `names` are the words
/// of the source's name ("sales-2025").
std::vector<std::string> stray_numbers(const Reading& r, const Words& names);
/// {"not"} when the question negates something no step read as a condition ("which products did
/// not sell"): answering it without the negation would answer the opposite.
std::vector<std::string> stray_negations(const Reading& r);

/// "Which order had the highest revenue?": the record with the highest (lowest) figure
/// (question_records.cpp).
void read_record(const Reading& r, const Profile& p, Question& q);

/// "Revenue by day of the week", "the busiest weekday": the records split by the weekday of
/// their date (question_weekday.cpp); true when the question was read so.
bool read_weekday(const Reading& r, const Profile& p, const std::string& date, bool ranking, bool counts, Question& q);

/// The date column the question means: named in full, by a verb ("shipped"), or by its words
/// (question_trend.cpp).
Match pick_date(const Reading& r, const Profile& p);
/// Whether the question follows a figure over time (question_trend.cpp).
bool asks_trend(const Reading& r);
/// The trend's grain and whether each period's change is asked for ("quarter over quarter").
void read_grain(const Reading& r, Question& q);

/// A word naming the records themselves: "order", "transaction", "row" (question_having.cpp).
bool record_word(const std::string& stemmed);
/// "Which regions had revenue over 50,000?", "How many products sold more than 100 units?": a
/// bound on each group's figure rather than on the records (question_having.cpp).
void read_having(const Reading& r, const Profile& p, Question& q);

/// "Which country has the most customers?": different values counted per group
/// (question_distinct.cpp).
void read_distinct(const Reading& r, const Profile& p, Question& q);

/// "List all customers", "every product": no top few, unless a number is said (question_aggregation.cpp).
bool asks_every(const Reading& r);

/// Two values set against each other: their difference or their ratio (question_pairs.cpp).
void read_pair(const Reading& r, Question& q);

/// A second measure named beside the first, or both ends of one (question_pairs.cpp).
void read_also(const Reading& r, const Profile& p, Question& q);

/// The questions of a message that asks several at once, as written; empty for one question
/// (question_parts.cpp).
std::vector<std::string> question_parts(const std::string& text, const Profile& p);

/// "What does our business do?" (question_purpose.cpp).
bool about_business(const Reading& r);
/// Questions the data does not answer: the account, an action, a workspace without data. True
/// when the question is one of them, its intent set (question_purpose.cpp).
bool read_purpose(const Reading& r, const std::vector<Profile>& profiles, Question& q);

/// "Click-through rate", "ROAS", "profit margin": one total over another, set as `measure` and
/// `per` (question_rates.cpp). True when the rate is said but the data lacks one of its columns;
/// the question is then declined with the reason.
bool read_named_rate(Reading& r, const Profile& p, Question& q);
/// Declines the forms of a question a rate does not take: a running total of it, what drove its
/// change, a rank within groups (question_rates.cpp).
void refuse_rate_forms(Question& q);

/// The measure matched before the conditions were read, settled after them: not named by a
/// condition's words, another column when the condition is on it (question_measure.cpp).
void settle_measure(Reading& r, const Profile& p, const Question& q, const Match& group, Match& measure);
/// A one-word column named for the records ("Transactions"), said in the question.
bool is_records_column(const Reading& r, const Match& measure);
/// The question names the table's records (its noun, "orders", "rows") rather than a figure.
bool says_records(const Reading& r, const Match& group, bool records_column);
/// The split named only by the table's own noun, asked without a split: the records are meant.
bool group_is_records(const Reading& r, const Match& group, bool ranking);
/// "between" said of something other than two periods ("between regions").
bool between_unread(const Reading& r);
/// A condition's value said as a plural noun ("logins"): its records are counted.
bool counts_values(const Reading& r, const Question& q);
/// The column split by, without the words that name the table's records (question_measure.cpp).
void settle_group(const Reading& r, const Profile& p, const Match& measure, Match& group);
/// Declines a figure of another column when revenue is asked for and no column holds it.
void refuse_missing_money(const Reading& r, const Profile& p, Question& q);
/// "average order value", "revenue per order", "the average deal": each record's figure, averaged
/// (question_measure.cpp).
void read_per_record(const Reading& r, const Profile& p, Question& q);
/// Declines a period said to be left out ("excluding 2025") and a split by a number column ("by
/// bedrooms"); `period_from` is where the periods' words start in `r.used`.
bool refuse_unread_forms(const Reading& r, const Profile& p, std::size_t period_from, Question& q);

/// How to aggregate, in which order, and how many (question_aggregation.cpp).
void read_aggregation(const Reading& r, Question& q);

/// "Which team resolves tickets fastest?": the lowest average duration first (question_records.cpp).
void read_speed(const Reading& r, const Profile& p, Question& q);

/// A score, rating or percentage adds up to nothing: unless a total is asked for, it is averaged
/// (question_records.cpp).
void read_score(const Reading& r, Question& q);

/// "over $1,000", "between 10 and 20 units": the words, the amounts, the column word after.
const std::regex& bound_pattern();

/// A number bound ("over $1,000", "between 10 and 20"), not a condition on text values.
inline bool is_bound(const Filter& f) { return f.op == Filter::Op::gt || f.op == Filter::Op::lt || f.op == Filter::Op::between; }

/// Words of the question no step read and that are not ordinary words, as written.
std::vector<std::string> unread_words(const Reading& r, const Profile* p, const std::string& source_name);

/// The reader's own words (question_vocabulary.cpp).
const Words& vocabulary();

/// Whether a word is one the reader knows (question words, aggregations, periods, fillers).
bool known_word(const std::string& w);

}  // namespace velmora::agent
