#pragma once
// Reading the periods a question names (see question.hpp for resolving them).
#include <set>
#include <string>
#include <vector>

#include "agent/question.hpp"

namespace velmora::agent {

/// The periods in the question's words, in order; the positions of the words they used are
/// added to `used`. Words that belong to a source's name are skipped.
std::vector<PeriodAsk> read_periods(const std::vector<std::string>& words, const std::string& lower,
                                    const std::set<std::string>& name_words, std::vector<std::size_t>& used);

/// "top 3 days", "best weeks": periods of that grain ranked, not the whole series.
bool ranks_periods(const std::vector<std::string>& words, const std::string& grain);

}  // namespace velmora::agent
