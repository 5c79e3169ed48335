#pragma once
// Files sent with a turn ({name, mimeType, base64}): the CSV ones become sources of that turn,
// so a question about an attached table is answered from its rows.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/workbench.hpp"

namespace velmora::agent {

/// Standard base64 with or without padding; nullopt for anything else.
std::optional<std::string> decode_base64(const std::string& text);

/// Rows of a delimited text (comma, semicolon or tab, whichever the header line uses most),
/// with quoted fields, doubled quotes and line breaks inside quotes. The first row is the header.
std::vector<std::vector<std::string>> parse_delimited(const std::string& text);

/// The CSV attachments as sources, at most `max_rows` rows each; other files are left out.
std::vector<Source> attached_tables(const nlohmann::json& files, std::size_t max_rows = 5000);

}  // namespace velmora::agent
