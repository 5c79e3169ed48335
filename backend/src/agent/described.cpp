/*
 * Answers questions about attached tables from a text profile of them found in the context.
 * attached_descriptions cuts that text into tables and their fields, keeping the figures as
 * strings so that they are shown just as written. From such a table, described_profile builds a
 * Profile with typed columns, while describe_answer takes a Question and words the reply in
 * Markdown. The question's column names must equal the parsed field names exactly. Where the
 * profile cannot give a figure, the reply asks for the file to be saved.
 */
#include "agent/described.hpp"

#include <cctype>
#include <sstream>

#include "agent/answer.hpp"
#include "agent/format.hpp"

namespace velmora::agent {

namespace {

// Matched byte for byte at the start of a line; what follows it on that line becomes the table's
// name.
const std::string kAttachedMarker = "Attached file (temporary analysis only \xE2\x80\x94 NOT saved): ";
const char* const kKinds[] = {"number", "date", "boolean", "text"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // With a carriage return left on, the last "top" entry would end in neither its bracket nor ",
    // " and parse_field would drop it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// "- Region [text] distinct=4; top: North (120), South (80), East (40)"
bool parse_field(const std::string& line, DescribedField& f) {
  if (!line.starts_with("- ")) return false;
  // The leftmost kind tag ends the name, whichever kind is tried first. In the line above, "
  // [text]" is found at 8, so the name is the 6 characters from 2, "Region", and the rest starts
  // at 15.
  std::size_t at = std::string::npos;
  for (const char* kind : kKinds) {
    auto pos = line.find(std::string(" [") + kind + "]", 2);
    if (pos != std::string::npos && pos < at) {
      at = pos;
      f.kind = kind;
    }
  }
  if (at == std::string::npos) return false;
  f.name = line.substr(2, at - 2);
  std::string rest = line.substr(at + 3 + f.kind.size());
  std::string top;
  // The top list is cut off before the split into words, so that a value holding "=" is not taken
  // for a stat.
  if (auto t = rest.find("; top: "); t != std::string::npos) {
    top = rest.substr(t + 7);
    rest.resize(t);
  }
  std::istringstream words(rest);
  for (std::string w; words >> w;)
    if (auto eq = w.find('='); eq != std::string::npos) f.stats.emplace_back(w.substr(0, eq), w.substr(eq + 1));
  // Entries are "{value} ({count})" joined by ", "; a value may hold commas and brackets.
  std::size_t start = 0;
  for (std::size_t open = top.find(" ("); open != std::string::npos; open = top.find(" (", open + 1)) {
    std::size_t close = open + 2;
    while (close < top.size() && std::isdigit(static_cast<unsigned char>(top[close]))) ++close;
    // A bracket counts as a count only if it holds digits alone and ends the list or is followed
    // by ", ". In "Acme (2) Ltd (5)" the "(2)" is passed over, giving the value "Acme (2) Ltd"
    // with count 5.
    if (close == open + 2 || close >= top.size() || top[close] != ')') continue;
    if (close + 1 != top.size() && top.compare(close + 1, 2, ", ") != 0) continue;
    f.top.emplace_back(top.substr(start, open - start), top.substr(open + 2, close - open - 2));
    // Skips the ")", the comma and the space: with "North (120), South (80)" `close` is 10, so the
    // next value starts at 13.
    start = close + 3;
    open = close;
  }
  return true;
}

std::string joined_top(const DescribedField& f) {
  std::string out;
  for (std::size_t i = 0; i < f.top.size(); ++i) out += (i ? ", " : "") + md_cell(f.top[i].first) + " (" + f.top[i].second + ")";
  return out;
}

// Null when no field has exactly this name; callers then fall through to a more general reply.
const DescribedField* field(const DescribedTable& t, const std::string& name) {
  for (const auto& f : t.fields)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace

std::string DescribedField::stat(const std::string& key) const {
  for (const auto& [k, v] : stats)
    if (k == key) return v;
  // A missing stat reads as a dash, which can go straight into a sentence but makes std::stoll
  // throw in described_profile.
  return "\xE2\x80\x94";
}

std::vector<DescribedTable> attached_descriptions(const std::string& context) {
  std::vector<DescribedTable> out;
  DescribedTable* current = nullptr;
  for (const auto& line : lines_of(context)) {
    if (line.starts_with(kAttachedMarker)) {
      out.push_back({line.substr(kAttachedMarker.size()), "", {}});
      // Taken anew after each push_back, since growing the vector may move the earlier tables.
      current = &out.back();
    } else if (line.starts_with("Imported dataset (")) {
      // Closes the attached table, so the fields and row count of an imported dataset are not
      // added to it.
      current = nullptr;
    } else if (current && line.starts_with("Rows: ")) {
      // Stops at the first space or semicolon, so "Rows: 1200; ..." gives "1200"; with neither,
      // the rest of the line is taken.
      current->rows = line.substr(6, line.find_first_of(" ;", 6) - 6);
    } else if (current) {
      DescribedField f;
      // Lines that are not fields are skipped without ending the table.
      if (parse_field(line, f)) current->fields.push_back(std::move(f));
    }
  }
  return out;
}

Profile described_profile(const DescribedTable& t) {
  Profile p;
  // A count that does not parse leaves the Profile's initial value in place.
  try {
    p.rows = std::stoll(t.rows);
  } catch (...) {
  }
  for (const auto& f : t.fields) {
    Column c;
    c.name = f.name;
    // Booleans are treated as text here.
    c.kind = f.kind == "number" ? ColumnKind::number : f.kind == "date" ? ColumnKind::date : ColumnKind::text;
    // The profile's blanks are not looked at, so each column counts as filled in every row.
    c.filled = p.rows;
    try {
      c.distinct = std::stoll(f.stat("distinct"));
    } catch (...) {
    }
    for (const auto& [value, count] : f.top) c.values.push_back(value);
    p.columns.push_back(std::move(c));
  }
  return p;
}

std::string describe_answer(const DescribedTable& t, const Question& q) {
  const std::string name = "**" + md_cell(t.name) + "**";
  const std::string basis = " (from the profile of the attached file; its rows are not stored)";
  const DescribedField* group = field(t, q.group);
  const DescribedField* measure = field(t, q.measure);
  // Shares, rates and rankings within a column need the rows as much as a part of them does.
  const bool narrowed = !q.filters.empty() || !q.periods.empty() || !q.per.empty() || q.rate || !q.within.empty() ||
                        !q.share_of.empty() || q.share_of_whole ||
                        (q.agg != Agg::sum && q.agg != Agg::avg && q.agg != Agg::count);
  auto needs_rows = [&](const std::string& what) {
    return "I only have the profile of " + name + ", not its rows, so I can't work out " + what +
           ". Ask again with the file saved (attach it and ask me to save or import it) and I will answer from its rows.";
  };
  // Comes before any intent, because the stats cover the whole table: a total for one region would
  // otherwise be answered with the total of all of them.
  if (narrowed) return needs_rows("figures for part of its rows");
  switch (q.intent) {
    case Intent::count_rows:
      return name + " has **" + t.rows + "** rows" + basis + ".";
    case Intent::count_distinct:
      if (group) {
        std::string text = "The " + md_cell(phrase(group->name)) + " column of " + name + " has **" + group->stat("distinct") +
                           "** different values" + basis + ".";
        if (!group->top.empty()) text += " The most frequent: " + joined_top(*group) + ".";
        return text;
      }
      break;
    case Intent::total:
      if (measure) {
        if (q.agg == Agg::avg)
          return "The average " + md_cell(phrase(measure->name)) + " in " + name + " is **" + measure->stat("mean") +
                 "** (total " + measure->stat("sum") + ", from " + measure->stat("min") + " to " + measure->stat("max") + ")" +
                 basis + ".";
        return "The total " + md_cell(phrase(measure->name)) + " in " + name + " is **" + measure->stat("sum") + "** (average " +
               measure->stat("mean") + ", from " + measure->stat("min") + " to " + measure->stat("max") + ")" + basis + ".";
      }
      break;
    case Intent::top_values:
    case Intent::group_agg:
      // The top list holds only row counts, so it can rank values by frequency but not by the sum
      // or average of a measure; those go to needs_rows below.
      if (group && (q.agg == Agg::count || q.measure.empty()) && !group->top.empty())
        return "The most frequent " + md_cell(phrase(group->name)) + " values in " + name + ": " + joined_top(*group) + basis +
               ".";
      if (group) return needs_rows(phrase(q.measure.empty() ? "the figures" : q.measure) + " by " + phrase(group->name));
      break;
    case Intent::trend:
      // The profile knows only the first and last date, so the range is given in place of the
      // trend.
      if (const DescribedField* d = field(t, q.date))
        return needs_rows("a trend over time") + " Its " + md_cell(phrase(d->name)) + " runs from " + d->stat("from") + " to " +
               d->stat("to") + ".";
      break;
    default:
      break;
  }
  // Reached when the intent has no case above or its column was not found: the whole profile is
  // listed instead.
  std::string text = name + " has " + t.rows + " rows and " + std::to_string(t.fields.size()) + " fields" + basis + ":\n";
  for (const auto& f : t.fields) {
    text += "\n- **" + md_cell(f.name) + "** (" + f.kind + ")";
    if (f.kind == "number")
      text += ": total " + f.stat("sum") + ", average " + f.stat("mean") + ", from " + f.stat("min") + " to " + f.stat("max");
    else if (f.kind == "date") text += ": from " + f.stat("from") + " to " + f.stat("to");
    else {
      text += ": " + f.stat("distinct") + " different values";
      if (!f.top.empty()) text += ", most often " + joined_top(f);
    }
  }
  return text;
}

}  // namespace velmora::agent
