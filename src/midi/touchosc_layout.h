#pragma once
// TouchOSC layout files: an XML document of nested nodes, stored plain or compressed (a zlib stream, a
// gzip member or a raw deflate stream). The reader undoes the compression and hands the XML text back;
// parsing the controls is the front end's work.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ksrn {

struct TouchOscLayoutFile {
  std::string path;   // as given
  std::string name;   // the file's stem
  uint64_t modified;  // whole seconds since 1970, 0 when unknown or earlier
  std::string xml;    // the whole document, valid UTF-8, leading BOM and blanks kept
};

// A layout file holds at most 64 MiB; its decompressed content at most 256 MiB, so a small hostile file
// cannot inflate to gigabytes.
inline constexpr size_t kMaxLayoutFileBytes = 64u << 20;
inline constexpr size_t kMaxLayoutXmlBytes = 256u << 20;

// Reads, checks and decompresses one file; `error` holds the answer's text when `file` is absent.
struct LayoutResult {
  std::optional<TouchOscLayoutFile> file;
  std::string error;
};
LayoutResult load_touchosc_layout(const std::string& path);

// The layout text of file bytes (plain or one of the three compressions).
struct LayoutText {
  std::optional<std::string> xml;
  std::string error;
};
LayoutText decode_touchosc_bytes(std::string_view bytes, size_t max_xml_bytes = kMaxLayoutXmlBytes);

// The last path component without its last extension ("Show.v2.tosc" -> "Show.v2", ".tosc" stays whole);
// empty when there is no last component. Invalid UTF-8 replaced.
std::string path_stem(std::string_view path);

}  // namespace ksrn
