/*
 * Maps three fixed request paths to font bytes linked into the program and returns a view of them
 * without copying.
 */
#include <array>
#include <cstddef>

#include "remote/remote_assets.h"

namespace ksrn {

// Written by remote_fonts.cmake from the npm package's files.
extern const unsigned char kFont_vietnamese[];
extern const size_t kFont_vietnamese_size;
extern const unsigned char kFont_latin_ext[];
extern const size_t kFont_latin_ext_size;
extern const unsigned char kFont_latin[];
extern const size_t kFont_latin_size;

// The view points at arrays with static storage, so it stays valid after the call. The path must
// match exactly: a query string or different case gives nullopt.
std::optional<std::string_view> remote_font(std::string_view path) {
  struct Font {
    std::string_view path;
    const unsigned char* data;
    size_t size;
  };
  const std::array<Font, 3> fonts{{
      {"/font/montserrat-vietnamese.woff2", kFont_vietnamese, kFont_vietnamese_size},
      {"/font/montserrat-latin-ext.woff2", kFont_latin_ext, kFont_latin_ext_size},
      {"/font/montserrat-latin.woff2", kFont_latin, kFont_latin_size},
  }};
  // An entry of size 0 counts as not found, so the caller gets nullopt instead of an empty font.
  // The cast only changes the byte type that string_view expects.
  for (const auto& f : fonts)
    if (f.path == path && f.size > 0) return std::string_view(reinterpret_cast<const char*>(f.data), f.size);
  return std::nullopt;
}

}  // namespace ksrn
