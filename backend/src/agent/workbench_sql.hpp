#pragma once
// The SQL pieces the workbench's queries share across its files.
#include <string>

#include "agent/workbench.hpp"
#include "sources/typed.hpp"

namespace velmora::agent {

/// A field's SQL columns in a source; "NULL" for a field the source does not have, so a
/// question about it finds no cells rather than failing.
sources::TypedNames names_of(const Workbench::Rel& r, const std::string& column);

/// The period a day column's value falls in, as SQL: "2025-03", "2025-Q1", the week's Monday.
std::string period_expr(Grain grain, const std::string& day);

}  // namespace velmora::agent
