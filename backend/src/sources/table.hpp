#pragma once
// Tables read from files sent by the client ({name, mimeType, base64}): the CSV ones become
// tables, everything else is named so the answer can say it was not read.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sources {

/// Standard base64 with or without padding; nullopt for anything else.
std::optional<std::string> decode_base64(const std::string& text);

/// Rows of a delimited text (comma, semicolon or tab, whichever the header line uses most),
/// with quoted fields, doubled quotes and line breaks inside quotes. The first row is the header.
std::vector<std::vector<std::string>> parse_delimited(const std::string& text);

/// A table read from a file: its header row and the data rows under it.
struct Table {
  std::string file_name;  // "sales.csv"
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

struct Attachments {
  std::vector<Table> tables;             // the readable CSV files
  std::vector<std::string> other_files;  // names of everything else
};

Attachments read_attachments(const nlohmann::json& files);

/// One row the way a file import stores it: the cells under their headers in header order, a
/// header left empty named by its position.
nlohmann::ordered_json row_record(const Table& table, std::size_t row);

}  // namespace velmora::sources
