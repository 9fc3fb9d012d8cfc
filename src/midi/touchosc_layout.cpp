/*
 * Turns the bytes of a layout file into checked UTF-8 XML text. load_touchosc_layout reads the
 * file under a size cap and passes the bytes to decode_touchosc_bytes, which returns plain text as
 * it stands or tries three decompressions until one yields something that looks like a layout.
 * Failures travel back as an absent value with an error text.
 */
#include "midi/touchosc_layout.h"

#include <zlib.h>

#include "midi/touchosc_file.h"
#include "util/file_read.h"
#include "util/utf8.h"

namespace ksrn {

namespace {

const char* const kTooBig = "the layout file is too big";
const char* const kNotLayout = "not a TouchOSC layout (.tosc)";

enum class Inflate { Ok, Error, TooBig };

// One decoder over the whole input (zlib: 15, gzip: 31, raw: -15 window bits). Bytes after the end of the
// stream are ignored; a stream cut short is an error.
Inflate inflate_all(std::string_view in, int window_bits, size_t limit, std::string& out) {
  out.clear();
  z_stream zs{};
  if (inflateInit2(&zs, window_bits) != Z_OK) return Inflate::Error;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  // The loader's 64 MiB cap keeps file sizes well inside uInt.
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[1 << 16];
  Inflate result = Inflate::Error;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = sizeof buf - zs.avail_out;
    // Tested before the append, so `out` never grows past the limit; exactly `limit` bytes still
    // pass.
    if (out.size() + got > limit) {
      result = Inflate::TooBig;
      break;
    }
    out.append(buf, got);
    if (rc == Z_STREAM_END) {
      result = Inflate::Ok;
      break;
    }
    if (rc != Z_OK) break;                               // data error, or no progress (truncated input)
    if (zs.avail_in == 0 && zs.avail_out != 0) break;    // input used up before the end of the stream
  }
  inflateEnd(&zs);
  return result;
}

// Decompressed content counts as a layout when it starts with "<" after BOMs and blanks and holds "<node".
bool looks_like_layout(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    // The decoder moves j past the character and i follows only on a match, so i ends on the first
    // other character.
    if (utf8_decode_at(text, j) != 0xFEFF) break;
    i = j;
  }
  while (i < text.size()) {
    size_t j = i;
    if (!is_unicode_space(utf8_decode_at(text, j))) break;
    i = j;
  }
  return i < text.size() && text[i] == '<' && text.find("<node") != std::string_view::npos;
}

}  // namespace

LayoutText decode_touchosc_bytes(std::string_view bytes, size_t max_xml_bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t c = static_cast<uint8_t>(bytes[i]);
    // The three BOM bytes are skipped singly, just to peek at the first real byte; the text handed
    // back still has them.
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == 0xEF || c == 0xBB || c == 0xBF) {
      ++i;
      continue;
    }
    break;
  }
  if (i < bytes.size() && bytes[i] == '<') {
    if (!is_valid_utf8(bytes)) return {std::nullopt, "the layout is not UTF-8 text"};
    return {std::string(bytes), {}};
  }
  std::string out;
  // Raw deflate has no header to recognise, so it comes last. A failed try moves on to the next
  // format, while an output over the limit ends the search at once.
  for (int bits : {15, 31, -15}) {
    const Inflate r = inflate_all(bytes, bits, max_xml_bytes, out);
    if (r == Inflate::TooBig) return {std::nullopt, kTooBig};
    // Other data can happen to inflate without error, so the content has to look right too.
    if (r == Inflate::Ok && is_valid_utf8(out) && looks_like_layout(out))
      return {std::move(out), {}};
  }
  return {std::nullopt, kNotLayout};
}

std::string path_stem(std::string_view path) {
  std::string last = last_path_component(path);
  const size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot != 0) last.resize(dot);
  return utf8_lossy(last);
}

LayoutResult load_touchosc_layout(const std::string& path) {
  const FileRead read = read_regular_file(path, kMaxLayoutFileBytes);
  if (!read.ok) return {std::nullopt, path + ": " + read.error};
  if (read.data.size() > kMaxLayoutFileBytes) return {std::nullopt, kTooBig};
  auto decoded = decode_touchosc_bytes(read.data);
  if (!decoded.xml) return {std::nullopt, decoded.error};
  return {TouchOscLayoutFile{path, path_stem(path), file_modified_seconds(path), std::move(*decoded.xml)}, {}};
}

}  // namespace ksrn
