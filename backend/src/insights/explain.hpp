#pragma once
// The first answer of an investigation: what the insight says, the figures behind it read
// again from the source's rows, and the question the chat goes on with.
#include <nlohmann/json.hpp>
#include <string>

#include "store/db.hpp"

namespace velmora::insights {

struct Explanation {
  std::string answer;  // Markdown
  std::string prompt;  // the user's next question, one the analyst answers from the rows
};

Explanation explain(store::Conn& conn, const std::string& user_id, const std::string& organisation_id,
                    const nlohmann::json& insight);

}  // namespace velmora::insights
