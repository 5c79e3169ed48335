#pragma once
// Tables the client read itself and sent only as a description in the turn's context text
// ("Attached file (temporary analysis only — NOT saved): ..."): their rows never reach the
// service, so the analyst answers what the profile says and is plain about what it cannot.
#include <string>
#include <utility>
#include <vector>

#include "agent/question.hpp"
#include "agent/workbench.hpp"

namespace velmora::agent {

struct DescribedField {
  std::string name;
  std::string kind;                                        // "number", "date", "boolean", "text"
  std::vector<std::pair<std::string, std::string>> stats;  // min, max, mean, sum, from, to, distinct
  std::vector<std::pair<std::string, std::string>> top;    // value, count
  std::string stat(const std::string& key) const;
};

struct DescribedTable {
  std::string name;  // the file name as the description gives it
  std::string rows;  // the row count, as written
  std::vector<DescribedField> fields;
};

/// The attached-file blocks of a context text; imported datasets are left to their stored rows.
std::vector<DescribedTable> attached_descriptions(const std::string& context);

/// A profile standing in for the table, so the question can be read against its fields.
Profile described_profile(const DescribedTable& table);

/// The answer from the description alone, Markdown.
std::string describe_answer(const DescribedTable& table, const Question& q);

}  // namespace velmora::agent
