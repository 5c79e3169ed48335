#pragma once
// The word rules the question reader is built from: which words a question has, how well a
// column's name matches them, and small tests on words.
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>

#include "agent/question.hpp"

namespace velmora::agent {

using Words = std::set<std::string>;

// Words of a column name that say little on their own.
bool generic_word(const std::string& w);
bool has(const Words& words, const std::string& w);
bool has_any(const Words& words, std::initializer_list<const char*> list);
bool contains(const std::string& text, const char* phrase);
// The text in small letters (ASCII).
std::string lower_case(const std::string& text);
// The phrase as whole words of the text: "north" is in "in the north," but not in "northern".
bool contains_words(const std::string& text, const std::string& phrase);
bool synonyms(const std::string& a, const std::string& b);
// How well a column's name matches the question: 0 none, 1 through a synonym, 2 + words for its
// own words.
int column_score(const std::string& column, const Words& question);
bool id_like(const Column& c, std::int64_t rows);
// "five" -> 5, "12" -> 12; -1 for anything else.
int number_word(const std::string& w);

struct Match {
  std::string name;
  int score = 0;
};

Match best_column(const Profile& p, const Words& q, ColumnKind kind);

}  // namespace velmora::agent
