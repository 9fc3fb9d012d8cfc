#pragma once
// JSON reading for the program's own files, whose readers refuse a key that occurs twice in one object
// (nlohmann would silently keep the last one).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace ksrn {

struct StrictJson {
  Json value;  // of duplicate keys the last one
  // Where an object held a key twice: the path of that object as keys and array indices ("0", "1", ...)
  // from the root; {} is the root object itself.
  std::vector<std::vector<std::string>> duplicates;

  bool duplicate_at(const std::vector<std::string>& path) const;
};

// nullopt when the text is not JSON (or has anything but white space after the value).
std::optional<StrictJson> parse_json_strict(std::string_view text);

}  // namespace ksrn
