#include "search/query.hpp"

#include <cstdint>

namespace velmora::search {

namespace {

constexpr std::size_t kMaxTerms = 16;
constexpr std::size_t kMinPrefix = 2;  // a one-letter prefix would match half the index

// Decodes one UTF-8 sequence at `i` (advancing it); a broken byte reads as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  char32_t cp = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// Letters and digits in ASCII, and everything beyond it except the common punctuation and
// symbol blocks; the tokenizer splits anything left over inside the quotes itself.
bool word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c == 0xFFFD) return false;
  if (c >= 0xA0 && c <= 0xBF) return false;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xFE30 && c <= 0xFE4F) return false;
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  return true;
}

struct Term {
  std::vector<std::string> words;
  bool phrase = false;
};

}  // namespace

std::vector<Phrase> match_phrases(std::string_view text) {
  // An unpaired quote (the last one of an odd count) is only a character.
  std::size_t quotes = 0, unpaired = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '"') ++quotes, unpaired = i;
  if (quotes % 2 == 0) unpaired = std::string_view::npos;

  std::vector<Term> terms;
  bool in_phrase = false, ends_in_word = false;
  std::string word;
  auto end_word = [&] {
    if (word.empty()) return;
    if (in_phrase && !terms.empty() && terms.back().phrase) terms.back().words.push_back(word);
    else terms.push_back({{word}, false});
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t c = next_code_point(text, i);
    if (word_char(c)) {
      word.append(text.substr(at, i - at));
      ends_in_word = true;
      continue;
    }
    end_word();
    ends_in_word = false;
    if (c == '"' && at != unpaired) {
      in_phrase = !in_phrase;
      if (in_phrase) terms.push_back({{}, true});
    }
  }
  end_word();

  std::vector<Phrase> out;
  for (std::size_t t = 0; t < terms.size() && out.size() < kMaxTerms; ++t) {
    const auto& term = terms[t];
    if (term.words.empty()) continue;
    bool last = t + 1 == terms.size();
    out.push_back({term.words, last && !term.phrase && ends_in_word && term.words[0].size() >= kMinPrefix});
  }
  return out;
}

std::string phrase_expression(const Phrase& phrase) {
  std::string joined;
  for (const auto& w : phrase.words) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  // Words hold no quote, so nothing of them can leave the quoted string.
  return "\"" + joined + "\"" + (phrase.prefix ? "*" : "");
}

std::string match_expression(std::string_view text) {
  std::string out;
  for (const auto& phrase : match_phrases(text)) {
    if (!out.empty()) out += ' ';
    out += phrase_expression(phrase);
  }
  return out;
}

std::vector<Piece> snippet_pieces(const std::string& snippet) {
  std::vector<Piece> out;
  Piece current;
  for (char ch : snippet) {
    if (ch == kMarkOpen || ch == kMarkClose) {
      if (!current.text.empty()) out.push_back(current);
      current = {"", ch == kMarkOpen};
      continue;
    }
    current.text += ch;
  }
  if (!current.text.empty()) out.push_back(current);
  return out;
}

}  // namespace velmora::search
