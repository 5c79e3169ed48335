#pragma once
// download.save and print.pdf: files the page makes (a report's Markdown, a PDF of the page)
// saved where the user chooses in a save dialog, which proposes the file's name in the
// Downloads folder. The page learns "saved" or "cancelled". Which names are proposed and how
// the bytes are written is decided here, portably; the dialog and printing are platform code.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/registry.hpp"

namespace velmora::services {

/// The name the dialog proposes for a requested one: its last path segment, without control
/// characters; `fallback` when nothing usable is left.
std::string proposed_file_name(std::string_view requested, std::string_view fallback = "download");

/// Asks the user where to save a file proposed as `name`; answers the chosen path, or nothing
/// when the user cancelled.
using SaveDialog = std::function<void(const std::string& name, std::function<void(std::optional<std::filesystem::path>)>)>;

/// Writes the page shown in the window as a PDF file at `path`.
using PagePrinter = std::function<void(const std::filesystem::path& path, std::function<void(Result<Unit>)>)>;

void register_downloads_with(bridge::Registry& registry, SaveDialog dialog, PagePrinter printer);

}  // namespace velmora::services
