#pragma once
// Counts the bytes of one HTTP request as the server reads them: the head (up to its empty line) against a
// bound on bytes and lines, everything after it against the body's bound. Chunk framing counts as body, so
// a body is bounded however it is sent.
#include <cstddef>
#include <string_view>

namespace ksrn {

class RequestMeter {
 public:
  RequestMeter(size_t head_bytes, size_t head_lines, size_t body_bytes)
      : head_bytes_(head_bytes), head_lines_(head_lines), body_bytes_(body_bytes) {}

  // False once the bytes read so far pass a bound (and from then on).
  bool take(std::string_view bytes);
  bool in_head() const { return in_head_; }

 private:
  size_t head_bytes_, head_lines_, body_bytes_;
  bool in_head_ = true;
  bool over_ = false;
  size_t head_ = 0, lines_ = 0, body_ = 0;
  size_t line_ = 0;  // bytes of the current head line before its line feed
  bool line_cr_ = false;  // the current head line so far is a lone carriage return
};

}  // namespace ksrn
