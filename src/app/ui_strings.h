#pragma once
// The native text table: the interface's "native." texts in the language in use, for the back end's own
// dialogs and pages.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace ksrn {

// The bounds of the table as a call hands it over: a few hundred short texts are what the interface sends.
inline constexpr size_t kMaxUiStrings = 4096;
inline constexpr size_t kMaxUiStringKeyBytes = 256;
inline constexpr size_t kMaxUiStringBytes = 4096;

// Replaces the whole table (keys missing from the new map disappear).
void set_ui_strings(std::map<std::string, std::string> strings);

// The stored text for the key when it is not blank (returned untrimmed), else the default. Any thread.
std::string ui_string(std::string_view key, std::string_view fallback);

}  // namespace ksrn
