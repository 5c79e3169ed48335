#pragma once
// Small text helpers of the analyst's answers.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::agent {

/// 1234567.891 -> "1,234,567.89"; whole numbers without decimals; -0 -> "0".
std::string format_number(double value);
/// A share in percent with one decimal at most: 0.4567 -> "45.7%".
std::string format_percent(double fraction);
/// Splits an answer into the small text pieces it streams as: a few words each, white space
/// kept with the word before it, so joining the pieces gives the text back byte for byte.
std::vector<std::string> text_pieces(const std::string& text, std::size_t words_per_piece = 3);
/// Rough token count of a text, the usual four characters per token, at least 1 for any text.
std::int64_t estimate_tokens(const std::string& text);
/// Escapes what would break a Markdown table cell or start emphasis.
std::string md_cell(const std::string& text);

}  // namespace velmora::agent
