#pragma once
// Files sent with a turn: the CSV ones become sources of that turn, so a question about an
// attached table is answered from its rows.
#include <cstddef>

#include "agent/workbench.hpp"
#include "sources/table.hpp"

namespace velmora::agent {

/// A table as a source of one turn, at most `max_rows` rows of it.
Source table_source(const sources::Table& table, std::size_t max_rows = 5000);

}  // namespace velmora::agent
