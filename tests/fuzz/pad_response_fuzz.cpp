// Hostile answers to the pad layout fetch: the response reader, fed the bytes as they might arrive in
// pieces, and the pad document built from what it accepts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "links/http_response.h"
#include "links/pad_keys.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void read_document(const ksrn::HttpParse& p) {
  if (p.kind != ksrn::HttpParse::Kind::Complete) return;
  check(p.body.size() <= ksrn::kMaxResponseBody);
  const auto answer = ksrn::parse_json(p.body);
  if (!answer) return;
  const auto doc = ksrn::build_pad_document(*answer);
  if (!doc) return;
  check((*doc)["pads"].size() <= ksrn::kMaxPads);
  for (const auto& pad : (*doc)["pads"]) check(ksrn::is_valid_pad_key(pad["key"].get<std::string>()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A prefix that already completes must complete the same way with more bytes behind it only when its
  // framing says where the body ends; here it is enough that no prefix crashes or reads out of bounds.
  for (size_t cut : {size / 3, size / 2, size}) (void)ksrn::parse_http_response(bytes.substr(0, cut), false);
  read_document(ksrn::parse_http_response(bytes, true));
  // The body alone as a layout document, without the HTTP framing.
  read_document(ksrn::HttpParse{ksrn::HttpParse::Kind::Complete, "", 200, std::string(bytes)});
  return 0;
}
