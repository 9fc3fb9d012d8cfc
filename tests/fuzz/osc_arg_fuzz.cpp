// Arbitrary JSON through the OscArg reader, alone and as the list a command takes. Whatever it accepts must
// write back, read back the same (finite floats), print its text form and encode into a message the packet
// decoder reads again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "osc/osc_arg.h"
#include "osc/osc_packet.h"
#include "util/json.h"

namespace {

bool finite(const ksrn::OscArg& a) {
  return a.type() != ksrn::OscArg::Type::Float || std::isfinite(std::get<float>(a.value));
}

void check(const std::vector<ksrn::OscArg>& args) {
  (void)ksrn::osc_args_text(args);
  for (const auto& a : args) {
    const ksrn::Json written = ksrn::osc_arg_to_json(a);
    if (!finite(a)) continue;
    try {
      if (!(ksrn::read_osc_arg(written) == a)) std::abort();
    } catch (const ksrn::ArgError&) {
      std::abort();  // what we write, we must read
    }
  }
  const auto bytes = ksrn::encode_osc_message("/fuzz", args);
  const auto back = ksrn::decode_osc_packet(bytes.data(), bytes.size());
  if (!back || std::get<ksrn::OscMessage>(*back).args.size() != args.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto json = ksrn::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;
  std::optional<ksrn::OscArg> one;
  try {
    one = ksrn::read_osc_arg(*json);
  } catch (const ksrn::ArgError&) {
  }
  if (one) check({*one});
  if (!json->is_array()) return 0;
  std::vector<ksrn::OscArg> list;
  try {
    for (const auto& element : *json) list.push_back(ksrn::read_osc_arg(element));
  } catch (const ksrn::ArgError&) {
    return 0;
  }
  check(list);
  return 0;
}
