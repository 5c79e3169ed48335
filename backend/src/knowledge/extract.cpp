/*
 * Turns an uploaded file's bytes into UTF-8 text for the knowledge base. extract_text picks a
 * reader from the file's name and MIME type; text, Markdown and CSV are checked as UTF-8, PDF goes
 * through Poppler, and Word files are unzipped and their XML walked. Each reader reports a file it
 * cannot use through an Extracted with ok false and a message for the user. An ok result may still
 * have empty text.
 */
#include "knowledge/extract.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <algorithm>
#include <cctype>
#include <memory>

#include "sources/table.hpp"

namespace velmora::knowledge {

namespace {

// A DOCX's document part is XML that inflates; refuse ones that would inflate past this.
constexpr zip_uint64_t kMaxDocumentXml = 64u * 1024u * 1024u;

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which bytes above 0x7F become
  // where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string extension(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : lower(name.substr(dot + 1));
}

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    // n is the number of bytes that must follow the lead byte, or -1 if it cannot start a
    // character. For "é", 0xC3 gives n = 1, and the next byte 0xA9 passes because its top two bits
    // are 10.
    int n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // Also refuses a character cut off by the end of the text, before the loop below reads past
    // it.
    if (n < 0 || i + n >= s.size()) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n + 1;
  }
  return true;
}

std::string without_bom(std::string s) { return s.rfind("\xEF\xBB\xBF", 0) == 0 ? s.substr(3) : s; }

Extracted plain(const std::string& bytes) {
  std::string text = without_bom(bytes);
  // A zero byte is valid UTF-8, so it needs its own test; it turns up in binary files and in
  // UTF-16 text.
  if (text.find('\0') != std::string::npos || !valid_utf8(text)) return {false, {}, "The file is not UTF-8 text."};
  return {true, text, {}};
}

// Rows as "header: value" lines, one paragraph per row, so a passage names what each figure is.
Extracted csv(const std::string& bytes) {
  Extracted e = plain(bytes);
  if (!e.ok) return e;
  auto rows = sources::parse_delimited(e.text);
  if (rows.empty()) return {true, {}, {}};
  const auto& headers = rows[0];
  std::string out;
  // With no data rows the loop below adds nothing, so the column names themselves become the text.
  if (rows.size() == 1) {
    out = "Columns:";
    for (const auto& h : headers) out += " " + h;
  }
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::string line;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // Cells beyond the header row, or under an empty header, are named by position: headers
      // name, age with the row Ann, 41, x give "name: Ann; age: 41; column 3: x".
      std::string h = c < headers.size() && !headers[c].empty() ? headers[c] : "column " + std::to_string(c + 1);
      line += (line.empty() ? "" : "; ") + h + ": " + rows[r][c];
    }
    out += line + "\n\n";
  }
  return {true, out, {}};
}

Extracted pdf(const std::string& bytes) {
  // Poppler writes parse complaints to stderr; a broken upload is reported to the user instead.
  static const bool quiet = (poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr), true);
  (void)quiet;
  std::vector<char> data(bytes.begin(), bytes.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_data(&data));
  if (!doc) return {false, {}, "The PDF could not be opened; it may be damaged."};
  if (doc->is_locked()) return {false, {}, "The PDF is password protected."};
  std::string out;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    // A page that cannot be created is skipped, and the rest of the document is still read.
    if (!page) continue;
    auto utf8 = page->text().to_utf8();
    std::string t(utf8.begin(), utf8.end());
    // Poppler ends lines with line feeds and pages with form feeds; keep pages apart.
    std::replace(t.begin(), t.end(), '\f', '\n');
    out += t + "\n\n";
  }
  return {true, out, {}};
}

// Siblings are handled by the loop and children by recursion, which keeps document order. libxml2
// stores names without their namespace prefix, so "w:t" is compared as "t". Breaks for paragraphs
// and tabs for table cells are added after their children, so they follow the text they close.
void docx_text(xmlNode* node, std::string& out) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string name = reinterpret_cast<const char*>(n->name);
    if (name == "t") {
      xmlChar* content = xmlNodeGetContent(n);
      if (content) out += reinterpret_cast<const char*>(content);
      xmlFree(content);
      continue;
    }
    if (name == "tab") out += '\t';
    if (name == "br" || name == "cr") out += '\n';
    docx_text(n->children, out);
    if (name == "p") out += "\n\n";
    if (name == "tc") out += '\t';
  }
}

Extracted docx(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller, so bytes must outlive the archive.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (!src) return {false, {}, "The Word document could not be read."};
  zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, nullptr);
  if (!archive) {
    // An opened archive owns the source and frees it on closing; only after a failed open must it
    // be freed here.
    zip_source_free(src);
    return {false, {}, "The Word document is not a valid .docx file."};
  }
  std::unique_ptr<zip_t, int (*)(zip_t*)> guard(archive, zip_close);
  zip_stat_t st;
  if (zip_stat(archive, "word/document.xml", 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return {false, {}, "The Word document has no text part."};
  // Checked before the buffer is allocated. The cap also keeps the size within the int that
  // xmlReadMemory takes.
  if (st.size > kMaxDocumentXml) return {false, {}, "The Word document is too large to index."};
  // Declared after guard, so it is destroyed first and the entry is closed before its archive.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive, "word/document.xml", 0), zip_fclose);
  if (!file) return {false, {}, "The Word document could not be read."};
  std::string xml(st.size, '\0');
  zip_int64_t got = 0;
  // zip_fread may return less than asked for, so reading goes on until the stated size, an error
  // or the end; the resize then drops the unread tail.
  while (got < static_cast<zip_int64_t>(xml.size())) {
    zip_int64_t n = zip_fread(file.get(), xml.data() + got, xml.size() - got);
    if (n <= 0) break;
    got += n;
  }
  xml.resize(static_cast<std::size_t>(got));
  // No network, no entity expansion, no DTD loading: the XML is outside input.
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "document.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return {false, {}, "The Word document's text could not be parsed."};
  std::string out;
  docx_text(xmlDocGetRootElement(doc), out);
  xmlFreeDoc(doc);
  return {true, out, {}};
}

}  // namespace

// The first match wins, and for each format the extension or the MIME type is enough. Markdown and
// CSV must come before the "text/" prefix, which would take them as plain text. A file named
// "notes.txt" sent as application/pdf is read as PDF.
Format format_of(const std::string& file_name, const std::string& mime_type) {
  std::string ext = extension(file_name), mime = lower(mime_type);
  if (ext == "pdf" || mime == "application/pdf") return Format::pdf;
  if (ext == "docx" || mime == "application/vnd.openxmlformats-officedocument.wordprocessingml.document") return Format::docx;
  if (ext == "md" || ext == "markdown" || mime == "text/markdown") return Format::markdown;
  if (ext == "csv" || mime == "text/csv") return Format::csv;
  if (ext == "txt" || ext == "text" || ext == "log" || ext == "json" || mime.rfind("text/", 0) == 0) return Format::text;
  return Format::unknown;
}

Extracted extract_text(const std::string& file_name, const std::string& mime_type, const std::string& bytes) {
  switch (format_of(file_name, mime_type)) {
    case Format::text:
    case Format::markdown:
      return plain(bytes);
    case Format::csv:
      return csv(bytes);
    case Format::pdf:
      return pdf(bytes);
    case Format::docx:
      return docx(bytes);
    case Format::unknown:
      break;
  }
  // Reached only for Format::unknown, since the other cases return.
  std::string ext = extension(file_name);
  return {false,
          {},
          "Velmora cannot read " + (ext.empty() ? std::string("this kind of") : "." + ext) +
              " files for the knowledge base. Upload PDF, Word (.docx), Markdown, CSV or plain text."};
}

std::size_t count_words(const std::string& text) {
  std::size_t n = 0;
  bool in = false;
  for (unsigned char c : text) {
    // Bytes from 0x80 up count as letters, so an accented word is not split: "café" is one word.
    // Punctuation does split, so "well-known" counts as two.
    bool letter = std::isalnum(c) || c >= 0x80;
    if (letter && !in) ++n;
    in = letter;
  }
  return n;
}

}  // namespace velmora::knowledge
