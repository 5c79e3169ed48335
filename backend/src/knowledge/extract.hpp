#pragma once
// Text out of an uploaded document: plain text, Markdown, CSV, PDF (poppler) and DOCX (the
// ZIP's word/document.xml read with libxml2). Nothing in a file is ever fetched or run.
#include <optional>
#include <string>

namespace velmora::knowledge {

struct Extracted {
  bool ok = false;
  std::string text;   // UTF-8, paragraphs separated by blank lines
  std::string error;  // why it could not be read, fit to show to the user
};

enum class Format { text, markdown, csv, pdf, docx, unknown };

/// The format from the file name's extension, then from the media type.
Format format_of(const std::string& file_name, const std::string& mime_type);

Extracted extract_text(const std::string& file_name, const std::string& mime_type, const std::string& bytes);

/// Number of words (runs of letters or digits).
std::size_t count_words(const std::string& text);

}  // namespace velmora::knowledge
