#pragma once
// The native save and open dialogs for project files, with texts from the native text table.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace ksrn {

// (key, English default) -> the text to show.
using TextLookup = std::function<std::string(std::string_view key, std::string_view fallback)>;

// `light` is the stored light session, whose path names the project open last.
FileDialog save_dialog_request(const std::optional<std::string>& default_name, const std::optional<std::string>& light,
                               const TextLookup& text);
FileDialog open_dialog_request(const std::optional<std::string>& light, const TextLookup& text);

}  // namespace ksrn
