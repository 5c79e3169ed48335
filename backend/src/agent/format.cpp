#include "agent/format.hpp"

#include <cmath>
#include <cstdio>

namespace velmora::agent {

std::string format_number(double value) {
  if (!std::isfinite(value)) return "0";
  // Figures are sums and averages of decimal amounts: 9,983.80 / 8 is 1,247.975, held as
  // 1,247.97499999..., and is written as a person rounding it would, 1,247.98.
  double cents = std::round(std::fabs(value) * 100.0 * (1 + 1e-12));
  bool whole = std::fmod(cents, 100.0) == 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, whole ? "%.0f" : "%.2f", cents / 100.0);
  std::string digits = buf, frac;
  if (auto dot = digits.find('.'); dot != std::string::npos) {
    frac = digits.substr(dot);
    digits.resize(dot);
  }
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  bool negative = value < 0 && (grouped != "0" || (!frac.empty() && frac != ".00"));
  return (negative ? "-" : "") + grouped + frac;
}

std::string format_percent(double fraction) {
  if (!std::isfinite(fraction)) return "0%";
  // Rounded as format_number rounds: a half held a hair below goes up.
  double pct = std::copysign(std::round(std::fabs(fraction) * 1000.0 * (1 + 1e-12)), fraction) / 10.0;
  char buf[32];
  if (std::fabs(pct - std::round(pct)) < 1e-9) std::snprintf(buf, sizeof buf, "%.0f%%", pct);
  else std::snprintf(buf, sizeof buf, "%.1f%%", pct);
  return buf;
}

std::vector<std::string> text_pieces(const std::string& text, std::size_t words_per_piece) {
  std::vector<std::string> pieces;
  std::string cur;
  std::size_t words = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    cur.push_back(c);
    bool space = c == ' ' || c == '\n';
    bool next_word = i + 1 < text.size() && text[i + 1] != ' ' && text[i + 1] != '\n';
    if (space && next_word) {
      // A line break ends a piece at once, so table rows and list items arrive whole-ish.
      if (++words >= words_per_piece || c == '\n') {
        pieces.push_back(std::move(cur));
        cur.clear();
        words = 0;
      }
    }
  }
  if (!cur.empty()) pieces.push_back(std::move(cur));
  return pieces;
}

std::int64_t estimate_tokens(const std::string& text) {
  if (text.empty()) return 0;
  return static_cast<std::int64_t>((text.size() + 3) / 4);
}

std::string md_cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|' || c == '*' || c == '_' || c == '`' || c == '[' || c == ']' || c == '<' || c == '\\') out.push_back('\\');
    if (c == '\n' || c == '\r') c = ' ';
    out.push_back(c);
  }
  return out;
}

}  // namespace velmora::agent
