/*
 * Takes HTTP/1.x requests off a socket one at a time and rebuilds each with plain framing.
 * RequestReader::next finds the end of the head, parses it, settles how the body is framed, reads
 * the body and writes the request out again. The steps share buffer_: each takes its bytes off the
 * front, so what is left belongs to the following step or the next request. A step that fails
 * returns false with the outcome already set in ReadRequest.
 */
#include "http/request_reader.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::http {

namespace {

using Outcome = ReadRequest::Outcome;

// tolower is undefined for negative values, hence the cast to unsigned char.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Returns false so that a failing step can record its answer and stop in one statement.
bool reject(ReadRequest& r, int status, const char* message) {
  r.outcome = Outcome::reject;
  r.status = status;
  r.message = message;
  return false;
}

/// Where the head ends and how long its closing blank line is; npos while incomplete.
std::size_t head_end(const std::string& b, std::size_t& separator) {
  auto crlf = b.find("\r\n\r\n"), lf = b.find("\n\n");
  // The earlier blank line wins, so a CRLF pair inside a body already buffered cannot move the end
  // of a head that closed with bare LFs.
  if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) return separator = 4, crlf;
  if (lf != std::string::npos) return separator = 2, lf;
  return std::string::npos;
}

bool parse_head(const std::string& head, ReadRequest& r, std::string& request_line) {
  std::size_t pos = 0;
  std::vector<std::string> lines;
  while (pos <= head.size()) {
    auto nl = head.find('\n', pos);
    std::string line = head.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  request_line = lines[0];
  auto sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
  // A single space makes both searches meet at the same place, which means the target or the
  // version is absent.
  if (sp1 == std::string::npos || sp2 == sp1) return reject(r, 400, "The request line could not be read.");
  r.method = request_line.substr(0, sp1);
  std::string target = request_line.substr(sp1 + 1, sp2 - sp1 - 1), version = request_line.substr(sp2 + 1);
  if (r.method.empty() || target.empty() || target.find(' ') != std::string::npos)
    return reject(r, 400, "The request line could not be read.");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return reject(r, 505, "Only HTTP/1.0 and HTTP/1.1 are spoken here.");
  r.path = target.substr(0, target.find('?'));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    auto colon = line.find(':');
    // Folded lines and blanks before the colon are refused. In "Host: a" the first blank is at 5,
    // past the colon at 4, so it passes; with no blank at all npos is larger than any colon
    // position.
    if (colon == 0 || colon == std::string::npos || line[0] == ' ' || line[0] == '\t' || line.find_first_of(" \t") < colon)
      return reject(r, 400, "A request header could not be read.");
    r.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
  std::string connection;
  for (const auto& [name, value] : r.headers)
    if (lower(name) == "connection") connection = lower(value);
  // HTTP/1.1 stays open unless told to close; HTTP/1.0 closes unless it asked for keep-alive.
  r.close = connection == "close" || (version == "HTTP/1.0" && connection != "keep-alive");
  return true;
}

}  // namespace

bool RequestReader::fill(Clock::time_point deadline, bool& timed_out) {
  char chunk[65536];
  ssize_t n = socket_.read_some(chunk, sizeof chunk, deadline);
  // read_some gives -2 for a passed deadline; other results below 1 count as a closed connection.
  timed_out = n == -2;
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

Clock::time_point RequestReader::body_deadline(Clock::time_point start, std::size_t bytes) const {
  // Dividing before multiplying keeps large sizes from overflowing, and the floor of 1 avoids a
  // division by zero. At 65536 bytes per second, 98304 bytes add 1000 + 500 ms to the flat
  // timeout.
  auto rate = std::max<std::size_t>(limits_.min_body_rate, 1);
  return start + std::chrono::milliseconds(limits_.body_timeout_ms) +
         std::chrono::milliseconds(static_cast<long long>(bytes / rate * 1000 + bytes % rate * 1000 / rate));
}

// Moves exactly `length` bytes from the buffer to `body`; anything after them stays for the next
// read.
bool RequestReader::read_body(ReadRequest& r, std::size_t length, Clock::time_point start, std::string& body) {
  auto deadline = body_deadline(start, length);
  while (buffer_.size() < length) {
    bool timed_out = false;
    if (!fill(deadline, timed_out)) {
      if (timed_out) return reject(r, 408, "The request body took too long to arrive.");
      // The client is gone, so there is no status to answer with.
      r.outcome = Outcome::closed;
      return false;
    }
  }
  body.append(buffer_, 0, length);
  buffer_.erase(0, length);
  return true;
}

bool RequestReader::read_line(ReadRequest& r, Clock::time_point start, std::string& line) {
  std::size_t nl;
  while ((nl = buffer_.find('\n')) == std::string::npos) {
    // Stops the buffer from growing without end when no newline comes.
    if (buffer_.size() > 4096) return reject(r, 400, "A chunk size line is too long.");
    bool timed_out = false;
    if (!fill(body_deadline(start, 0), timed_out)) {
      if (timed_out) return reject(r, 408, "The request body took too long to arrive.");
      r.outcome = Outcome::closed;
      return false;
    }
  }
  line = buffer_.substr(0, nl);
  buffer_.erase(0, nl + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// For "5;x=1\r\nhello\r\n" the extension is cut off, 7 bytes are read, the last two are checked
// and "hello" is appended.
bool RequestReader::read_chunked(ReadRequest& r, Clock::time_point start, std::string& body) {
  for (;;) {
    std::string line;
    if (!read_line(r, start, line)) return false;
    std::string digits = trim(line.substr(0, line.find(';')));
    // Fifteen hex digits are at most 60 bits, so neither stoull nor the sum with the body size
    // below can overflow.
    if (digits.empty() || digits.size() > 15 || !std::all_of(digits.begin(), digits.end(), ::isxdigit))
      return digits.size() > 15 ? reject(r, 413, "The request body is too large.")
                                : reject(r, 400, "A chunk size could not be read.");
    std::size_t size = std::stoull(digits, nullptr, 16);
    if (size == 0) break;
    // Counted as it arrives: the limit holds before the chunk is read, not after the body.
    if (body.size() + size > max_body_) return reject(r, 413, "The request body is too large.");
    std::string chunk;
    // The two extra bytes are the CRLF that closes the chunk.
    if (!read_body(r, size + 2, start, chunk)) return false;
    if (chunk.compare(size, 2, "\r\n") != 0) return reject(r, 400, "A chunk did not end where its size said.");
    body.append(chunk, 0, size);
  }
  for (;;) {  // trailers, dropped
    std::string line;
    if (!read_line(r, start, line)) return false;
    // Trailers have to be consumed up to their blank line, or they would be read as the start of
    // the next request.
    if (line.empty()) return true;
  }
}

// The outcome starts as closed, so a bare return of `r` before anything sets it means the
// connection ends without an answer.
ReadRequest RequestReader::next(bool first) {
  ReadRequest r;
  bool timed_out = false;
  while (!buffer_.empty() && (buffer_[0] == '\r' || buffer_[0] == '\n')) buffer_.erase(0, 1);
  // Bytes still buffered are a request the client already sent, so the idle wait is skipped.
  if (buffer_.empty()) {
    auto wait = first ? limits_.header_timeout_ms : limits_.idle_timeout_ms;
    // A connection that never sent a byte is closed without an answer: an unasked 408 could
    // be taken by the client as the answer to a request it sends at that very moment.
    if (!fill(Clock::now() + std::chrono::milliseconds(wait), timed_out)) return r;
  }
  // Set once for the whole head: bytes that trickle in do not extend it.
  auto head_deadline = Clock::now() + std::chrono::milliseconds(limits_.header_timeout_ms);
  std::size_t separator = 0, end;
  while ((end = head_end(buffer_, separator)) == std::string::npos) {
    if (buffer_.size() > limits_.max_header_bytes) return reject(r, 431, "The request headers are too large."), r;
    if (!fill(head_deadline, timed_out)) {
      if (timed_out) reject(r, 408, "The request took too long to arrive.");
      return r;
    }
  }
  // Checked again because one read can bring an oversized head together with its end, which skips
  // the check in the loop.
  if (end > limits_.max_header_bytes) return reject(r, 431, "The request headers are too large."), r;
  std::string head = buffer_.substr(0, end), request_line;
  buffer_.erase(0, end + separator);
  if (!parse_head(head, r, request_line)) return r;

  std::string length_text, coding, expect;
  bool has_length = false;
  for (const auto& [name, value] : r.headers) {
    std::string n = lower(name);
    if (n == "content-length") {
      // The same length repeated is accepted; two different ones leave the end of the body
      // undecided.
      if (has_length && value != length_text) return reject(r, 400, "Content-Length is given twice."), r;
      has_length = true, length_text = value;
    } else if (n == "transfer-encoding") coding = lower(value);
    else if (n == "expect") expect = lower(value);
  }
  bool chunked = !coding.empty();
  // With both present, two readers could disagree on where this request ends and the next begins.
  if (chunked && has_length) return reject(r, 400, "Content-Length and Transfer-Encoding exclude each other."), r;
  if (chunked && coding != "chunked") return reject(r, 501, "Only the chunked transfer coding is accepted."), r;
  std::size_t length = 0;
  if (has_length) {
    if (length_text.empty() || !std::all_of(length_text.begin(), length_text.end(), ::isdigit))
      return reject(r, 400, "Content-Length must be a whole number of bytes."), r;
    // The digit count is tested first, so stoull only sees values that fit.
    if (length_text.size() > 15 || std::stoull(length_text) > max_body_)
      return reject(r, 413, "The request body is too large."), r;
    length = std::stoull(length_text);
  } else if (!chunked && (r.method == "POST" || r.method == "PUT")) {
    return reject(r, 411, "A Content-Length is required."), r;
  }
  if (!expect.empty()) {
    if (expect != "100-continue") return reject(r, 417, "Only the 100-continue expectation is met."), r;
    // The client may hold its body back until this interim answer arrives, so it goes out before
    // the body is read.
    if (chunked || length > 0) {
      const char go_on[] = "HTTP/1.1 100 Continue\r\n\r\n";
      if (!socket_.write_all(go_on, sizeof go_on - 1, Clock::now() + std::chrono::milliseconds(limits_.write_timeout_ms)))
        return r;
    }
  }

  std::string body;
  // The body's time starts here, so a slow head does not use it up.
  auto start = Clock::now();
  if (chunked ? !read_chunked(r, start, body) : !read_body(r, length, start, body)) return r;

  r.bytes = request_line + "\r\n";
  for (const auto& [name, value] : r.headers) {
    std::string n = lower(name);
    // These described the framing on the wire or were already answered; the length below replaces
    // them.
    if (n == "content-length" || n == "transfer-encoding" || n == "expect") continue;
    r.bytes += name + ": " + value + "\r\n";
  }
  // The length is that of the decoded body, so a chunked "hello" becomes Content-Length: 5. A
  // PATCH with no body gets an explicit 0.
  if (has_length || chunked || r.method == "PATCH") r.bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r.bytes += "\r\n";
  r.bytes += body;
  r.outcome = Outcome::request;
  return r;
}

}  // namespace velmora::http
