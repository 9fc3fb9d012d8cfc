#pragma once
// An "on" message switches something on in Resolume: its argument list is empty, or its first argument
// is an integer or float above 0, any string, or true. Only on messages can preempt a follow.
#include <vector>

#include "osc/osc_arg.h"

namespace ksrn {

inline bool osc_args_on(const std::vector<OscArg>& args) {
  if (args.empty()) return true;
  const auto& v = args.front().value;
  if (const auto* i = std::get_if<int32_t>(&v)) return *i > 0;
  if (const auto* f = std::get_if<float>(&v)) return *f > 0;
  if (std::holds_alternative<std::string>(v)) return true;
  return std::get<bool>(v);
}

}  // namespace ksrn
