#pragma once
// The front-end files compiled into the binary (written by tools/assetgen from the Vite build output).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ksrn {

struct AssetEntry {
  const char* path;  // relative to the build output: "index.html", "assets/main-x.js"
  const unsigned char* data;  // Brotli-compressed
  size_t compressed_size;
  size_t size;
};

std::span<const AssetEntry> asset_entries();

// Sent with every page and file both hosts serve. Outside text (project files, backup shows, OSC input)
// reaches pages that can call every command, so the pages run only the program's own script files: no
// inline script, no eval, no plugin, no foreign base. Songs and QR codes from blob: and data: addresses and
// the invoke and event paths are not restricted.
inline constexpr const char* kPageSecurityPolicy = "script-src 'self'; object-src 'none'; base-uri 'self'";

struct Asset {
  std::string path;          // the path actually served ("index.html" for unknown paths)
  std::string content_type;
  std::string body;          // decompressed, or the table's Brotli bytes when `encoding` is "br"
  std::string encoding;      // "br" or empty
  bool fallback = false;     // the requested path was not in the table
};

// Looks up a request path ("/", "/mini.html", "/assets/x.js?v=1"); any path not in the table answers
// "index.html" with fallback set. For a client whose "Accept-Encoding" value accepts Brotli the stored bytes
// are answered as they are: no work per request.
Asset load_asset(std::string_view request_path, std::string_view accept_encoding = {});

// Whether an "Accept-Encoding" value lists "br" without refusing it ("br;q=0").
bool accepts_brotli(std::string_view accept_encoding);

std::string content_type_for(std::string_view path);

}  // namespace ksrn
