/*
 * Answers request paths from the table of Brotli-compressed files built into the binary.
 * load_asset reduces the request to a table path, falls back to index.html when there is no such
 * entry, and then either hands out the stored bytes or decompresses them, depending on what
 * accepts_brotli makes of the client's header. Decompression is repeated for each such request, as
 * no result is kept.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <charconv>
#include <cstdio>

#include "util/text.h"

namespace ksrn {

namespace {

const AssetEntry* find_entry(std::string_view path) {
  for (const auto& e : asset_entries())
    if (path == e.path) return &e;
  return nullptr;
}

std::string decompress(const AssetEntry& e) {
  std::string out(e.size, '\0');
  // Goes in as the room available and comes back as the bytes written. Data that would need more
  // than e.size fails, and any failure gives an empty body.
  size_t out_size = e.size;
  if (BrotliDecoderDecompress(e.compressed_size, e.data, &out_size, reinterpret_cast<uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return {};
  out.resize(out_size);
  return out;
}

}  // namespace

std::string content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".ico", "image/x-icon"},    {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},        {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},      {".map", "application/json"},
  };
  // The dot is part of each suffix, so "x.mjs" does not match ".js" and the table's order does not
  // matter. Letter case counts: "X.PNG" gets the default type.
  for (const auto& t : kTypes)
    if (path.size() >= t.ext.size() && path.substr(path.size() - t.ext.size()) == t.ext) return std::string(t.type);
  return "application/octet-stream";
}

bool accepts_brotli(std::string_view accept_encoding) {
  while (!accept_encoding.empty()) {
    const size_t comma = accept_encoding.find(',');
    const std::string_view item = accept_encoding.substr(0, comma);
    // The item is removed before it is examined, so the `continue` below still moves on.
    accept_encoding.remove_prefix(comma == std::string_view::npos ? accept_encoding.size() : comma + 1);
    const size_t semi = item.find(';');
    // In "gzip, br;q=0.5" the second item trims to "br". The first "br" item decides; "*" is not
    // taken as Brotli.
    if (ascii_lower(trim_ascii(item.substr(0, semi))) != "br") continue;
    const std::string param = semi == std::string_view::npos ? "" : ascii_lower(trim_ascii(item.substr(semi + 1)));
    if (param.rfind("q=", 0) != 0) return true;
    double q = 1;
    const auto [end, ec] = std::from_chars(param.data() + 2, param.data() + param.size(), q);
    // "q=0" refuses and "q=0.5" accepts; a weight that cannot be read counts as accepted.
    return ec != std::errc{} || q > 0;
  }
  return false;
}

Asset load_asset(std::string_view request_path, std::string_view accept_encoding) {
  // The query goes first, then the slashes: "/assets/x.js?v=1" becomes "assets/x.js", and "/?a=1"
  // becomes empty and so index.html.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  const AssetEntry* entry = find_entry(path);
  Asset asset;
  // Recorded before entry is replaced below, otherwise a missing path could not be told from a
  // real one.
  asset.fallback = entry == nullptr;
  if (!entry) {
    std::fprintf(stderr, "asset not found: %.*s, answering index.html\n", int(path.size()), path.data());
    entry = find_entry("index.html");
  }
  // Without an index.html in the table the answer is empty, with only fallback set.
  if (!entry) return asset;
  asset.path = entry->path;
  // Taken from the served path, so a missing "/x.png" is answered as text/html.
  asset.content_type = content_type_for(asset.path);
  if (accepts_brotli(accept_encoding)) {
    asset.body.assign(reinterpret_cast<const char*>(entry->data), entry->compressed_size);
    asset.encoding = "br";
  } else {
    asset.body = decompress(*entry);
  }
  return asset;
}

}  // namespace ksrn
