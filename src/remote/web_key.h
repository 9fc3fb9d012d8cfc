#pragma once
// The web remote's access key. Without it any device on the network (or any web page open in a browser
// there) could stop the show with a plain GET of /cmd, or read the whole show from /state. The key is made
// once, kept in the application data folder ("web-key", owner-only) and reaches phones inside the address
// the panel shows as a QR code ("#k=<key>").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ksrn {

// The key in force: read from (or created in) "web-key" of the application data folder on first use; a
// key kept for this process only when the folder cannot be used.
std::string web_access_key();

// Whether `candidate` equals the key in force; the comparison takes the same time wherever they differ.
bool web_key_matches(std::string_view candidate);

// Reads the key stored in `file`, or makes, stores (mode 0600) and answers a new one. A stored text that
// is not a key (too short, other characters) is replaced. nullopt when the file cannot be written.
std::optional<std::string> load_or_create_web_key(const std::filesystem::path& file);

// A new random key: 32 lower-case hexadecimal digits (128 bits).
std::string new_web_key();

bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace ksrn
