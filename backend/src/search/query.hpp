#pragma once
// The user's words as an FTS5 query. Nothing the user types is FTS syntax: every word becomes
// a quoted term, text between a pair of double quotes a quoted phrase, and the last word a
// prefix while it is still being typed (no space after it yet).
#include <string>
#include <string_view>
#include <vector>

namespace velmora::search {

/// One quoted term of the expression, in its order: its words, and whether it is a prefix.
struct Phrase {
  std::vector<std::string> words;
  bool prefix = false;
};
std::vector<Phrase> match_phrases(std::string_view text);
/// One phrase alone as an FTS5 expression.
std::string phrase_expression(const Phrase& phrase);
/// "" when the text holds no word.
std::string match_expression(std::string_view text);

struct Piece {
  std::string text;
  bool mark = false;
};
/// A snippet with the marks FTS5 put in, as plain pieces of text, marked or not.
std::vector<Piece> snippet_pieces(const std::string& snippet);

// The marks the snippet function is told to put around each hit; the index holds neither.
inline constexpr char kMarkOpen = '\x02';
inline constexpr char kMarkClose = '\x03';

}  // namespace velmora::search
