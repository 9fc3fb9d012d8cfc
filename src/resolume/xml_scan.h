#pragma once
// The tolerant tag scanner for Resolume's XML files: plain substring search, no XML parser, so malformed
// files never stop a read (a tag without ">" ends the search, attributes without "=" or quotes are skipped,
// an unclosed value runs to the end of its text).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ksrn {

using XmlAttrs = std::vector<std::pair<std::string, std::string>>;

// The five predefined entities replaced one after the other ("&quot;", "&apos;", "&lt;", "&gt;", then
// "&amp;"), each one pass over the whole text, so "&amp;lt;" comes out as "&lt;". Numeric references stay.
std::string xml_unescape(std::string_view text);

// Attribute texts of every "<name" tag (exact case) followed by a blank, "/", ">" or the end, in order.
std::vector<std::string_view> find_xml_tags(std::string_view text, std::string_view name);

// Attributes in order, duplicates kept; values unescaped when they hold "&".
XmlAttrs parse_xml_attrs(std::string_view text);

// The value of the first attribute with exactly this name.
const std::string* xml_attr(const XmlAttrs& attrs, std::string_view name);

}  // namespace ksrn
