#pragma once
// The ranking of a search: bm25 (as FTS5 has it) with the number of rows holding each phrase
// handed in rather than counted on every query. Registered on every connection the process opens.

namespace velmora::search {

inline constexpr const char* kRankFunction = "velmora_rank";

/// True once the function is set up for every connection opened from now on.
extern const bool rank_registered;

}  // namespace velmora::search
