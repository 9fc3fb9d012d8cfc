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

struct Asset {
  std::string path;          // the path actually served ("index.html" for unknown paths)
  std::string content_type;
  std::string body;          // decompressed
  bool fallback = false;     // the requested path was not in the table
};

// Looks up a request path ("/", "/mini.html", "/assets/x.js?v=1"); any path not in the table answers
// "index.html" with fallback set.
Asset load_asset(std::string_view request_path);

std::string content_type_for(std::string_view path);

}  // namespace ksrn
