/*
 * Handles the two ops that save a file from the page. Both clean the proposed name, ask the dialog
 * for a path and answer "cancelled" if none comes back; then one writes the decoded bytes and the
 * other has the printer produce the PDF. The reply is copied into the callbacks, so the answer can
 * come long after the handler has returned.
 */
#include "services/downloads.hpp"

#include "base/logging.hpp"
#include "services/base64.hpp"
#include "services/store.hpp"

namespace velmora::services {
namespace {

using bridge::Reply;
using nlohmann::json;

// Missing and non-text arguments both read as empty, so a bad fileName leads to the fallback name.
std::string text_arg(const json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args[name].is_string()) return {};
  return args[name].get<std::string>();
}

}  // namespace

std::string proposed_file_name(std::string_view requested, std::string_view fallback) {
  // Only a name: the dialog decides the folder, so "../x" or "/etc/x" never picks one.
  auto slash = requested.find_last_of("/\\");
  // "../a/.b.txt" is cut to ".b.txt" here and ends as "b.txt" once leading dots go; "a/" leaves
  // nothing and yields the fallback.
  if (slash != std::string_view::npos) requested.remove_prefix(slash + 1);
  std::string name;
  for (char c : requested) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    name.push_back(c);
  }
  while (!name.empty() && (name.front() == ' ' || name.front() == '.')) name.erase(name.begin());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // The limit counts bytes, not characters.
  if (name.size() > 200) name.resize(200);
  return name.empty() ? std::string(fallback) : name;
}

void register_downloads_with(bridge::Registry& registry, SaveDialog dialog, PagePrinter printer) {
  registry.add("download.save", [dialog](const json& args, Reply reply) {
    auto bytes = base64_decode(text_arg(args, "data"));
    // Decoding comes before the dialog, so malformed data fails without troubling the user.
    if (!bytes) return reply.fail(ErrorCode::invalid, "data must be base64 text");
    dialog(proposed_file_name(text_arg(args, "fileName")),
           [reply, bytes = std::move(*bytes)](std::optional<std::filesystem::path> path) {
             if (!path) return reply.ok("cancelled");
             auto written = write_file_atomically(*path, bytes);
             if (!written) return reply.fail(written.error());
             logging::info("download saved to " + path->string());
             reply.ok("saved");
           });
  });
  registry.add("print.pdf", [dialog, printer](const json& args, Reply reply) {
    std::string name = proposed_file_name(text_arg(args, "fileName"), "page.pdf");
    // Added after the name was cleaned and cut, so the extension survives the length limit.
    if (!name.ends_with(".pdf")) name += ".pdf";
    dialog(name, [reply, printer](std::optional<std::filesystem::path> path) {
      if (!path) return reply.ok("cancelled");
      printer(*path, [reply, path = *path](Result<Unit> printed) {
        if (!printed) return reply.fail(printed.error());
        logging::info("page printed to " + path.string());
        reply.ok("saved");
      });
    });
  });
}

}  // namespace velmora::services
