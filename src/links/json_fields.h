#pragma once
// Reading the members of sibling datagrams: numbers count only with the JSON type they are meant to have
// (3.0 is not an integer), as the siblings write them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace ksrn {

// The member when it is a non-negative integer.
std::optional<uint64_t> json_uint_member(const Json& obj, std::string_view key);
// The member when it is an integer within the signed 64-bit range.
std::optional<int64_t> json_int_member(const Json& obj, std::string_view key);
// The member when it is a text.
std::optional<std::string> json_text_member(const Json& obj, std::string_view key);

}  // namespace ksrn
